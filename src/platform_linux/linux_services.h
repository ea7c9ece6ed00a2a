#pragma once
// The Linux implementations of the platform services that need no window of their own
// (the program's paths, credentials, start at login, update install, audio devices,
// installed apps, the user's folders, other programs' accessibility, link scheme handlers,
// what meeting detection reads), installed as the process's services for the life of this
// object.

#include <filesystem>

#include "platform/accessibility.h"
#include "platform/audio_host.h"
#include "platform/credentials.h"
#include "platform/installed_apps.h"
#include "platform/installer.h"
#include "platform/meeting_platform.h"
#include "platform/program_paths.h"
#include "platform/scheme_handlers.h"
#include "platform/start_at_login.h"
#include "platform/user_folders.h"
#include "platform_linux/atspi_accessibility.h"
#include "platform_linux/desktop_entry_apps.h"
#include "platform_linux/gio_scheme_handlers.h"
#include "platform_linux/linux_meeting_platform.h"
#include "platform_linux/linux_program_paths.h"
#include "platform_linux/program_file_installer.h"
#include "platform_linux/pulse_audio_host.h"
#include "platform_linux/secret_service_credential_store.h"
#include "platform_linux/xdg_autostart.h"
#include "platform_linux/xdg_user_folders.h"

namespace tirnel::platform_linux {

class LinuxServices {
 public:
  // Start at login starts, and updates replace, the running program's file, read now: an
  // update replaces it later, after which the process's own link names the old program.
  LinuxServices();

 private:
  LinuxProgramPaths paths_;
  platform::ScopedProgramPaths use_paths_{paths_};
  SecretServiceCredentialStore credentials_;
  platform::ScopedCredentialStore use_credentials_{credentials_};
  XdgAutostart autostart_;
  platform::ScopedStartAtLogin use_autostart_{autostart_};
  ProgramFileInstaller installer_;
  platform::ScopedPackageInstaller use_installer_{installer_};
  AtspiAccessibility accessibility_;
  platform::ScopedAccessibility use_accessibility_{accessibility_};
  GioSchemeHandlers schemes_;
  platform::ScopedSchemeHandlers use_schemes_{schemes_};
  DesktopEntryApps apps_;
  platform::ScopedInstalledApps use_apps_{apps_};
  XdgUserFolders folders_;
  platform::ScopedUserFolders use_folders_{folders_};
  PulseAudioHost audio_;
  platform::ScopedAudioHost use_audio_{audio_};
  LinuxMeetingPlatform meetings_{audio_};
  platform::ScopedMeetingPlatform use_meetings_{meetings_};
};

}  // namespace tirnel::platform_linux
