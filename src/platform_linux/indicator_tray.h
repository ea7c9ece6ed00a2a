#pragma once
// The tray icon as a StatusNotifier item (the desktop's notification area, reached over
// the session bus) with its menu. Its image is written as a PNG to a private folder of
// the user's runtime folder, since the protocol names icons by file; the folder goes
// with the icon.

#include <memory>

#include "shell/host.h"

namespace tirnel::platform_linux {

class IndicatorTray {
 public:
  virtual ~IndicatorTray() = default;
};

shell::Result<std::unique_ptr<IndicatorTray>> make_indicator_tray(shell::TrayConfig config);

}  // namespace tirnel::platform_linux
