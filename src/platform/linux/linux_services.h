#pragma once
// The Linux implementations of the platform services that need no window of their own
// (the program's paths, credentials, start at login, update install, audio devices,
// installed apps, the user's folders, other programs' accessibility, link scheme handlers),
// installed as the process's services for the life of this object.

#include <filesystem>

#include "platform/accessibility.h"
#include "platform/audio_host.h"
#include "platform/credentials.h"
#include "platform/installed_apps.h"
#include "platform/installer.h"
#include "platform/linux/atspi_accessibility.h"
#include "platform/linux/desktop_entry_apps.h"
#include "platform/linux/gio_scheme_handlers.h"
#include "platform/linux/linux_program_paths.h"
#include "platform/linux/program_file_installer.h"
#include "platform/linux/pulse_audio_host.h"
#include "platform/linux/secret_service_credential_store.h"
#include "platform/linux/xdg_autostart.h"
#include "platform/linux/xdg_user_folders.h"
#include "platform/program_paths.h"
#include "platform/scheme_handlers.h"
#include "platform/start_at_login.h"
#include "platform/user_folders.h"

namespace tirnel::platform {

class LinuxServices {
 public:
  // Start at login starts, and updates replace, the running program's file, read now: an
  // update replaces it later, after which the process's own link names the old program.
  LinuxServices();

 private:
  LinuxProgramPaths paths_;
  ScopedProgramPaths use_paths_{paths_};
  SecretServiceCredentialStore credentials_;
  ScopedCredentialStore use_credentials_{credentials_};
  XdgAutostart autostart_;
  ScopedStartAtLogin use_autostart_{autostart_};
  ProgramFileInstaller installer_;
  ScopedPackageInstaller use_installer_{installer_};
  AtspiAccessibility accessibility_;
  ScopedAccessibility use_accessibility_{accessibility_};
  GioSchemeHandlers schemes_;
  ScopedSchemeHandlers use_schemes_{schemes_};
  DesktopEntryApps apps_;
  ScopedInstalledApps use_apps_{apps_};
  XdgUserFolders folders_;
  ScopedUserFolders use_folders_{folders_};
  PulseAudioHost audio_;
  ScopedAudioHost use_audio_{audio_};
};

}  // namespace tirnel::platform
