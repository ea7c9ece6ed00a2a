#pragma once
// The installed apps of a Linux desktop: the desktop entries in the XDG data folders that
// the menus show, named as the menus name them and started through GIO, which runs the
// entry's program with its arguments apart, never through a shell.

#include "platform/installed_apps.h"

namespace tirnel::platform_linux {

class DesktopEntryApps final : public platform::InstalledApps {
 public:
  std::vector<platform::InstalledApp> list() override;
  runtime::Status launch(const std::string& app_id) override;
};

}  // namespace tirnel::platform_linux
