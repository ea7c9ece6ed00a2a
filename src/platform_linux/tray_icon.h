#pragma once
// The tray icon with its menu. It is a StatusNotifier item on the session bus, which the
// desktop's panel shows and tells of clicks; while no panel takes the item (no watcher on
// the bus, or no session bus at all) the icon sits in the older XEmbed notification area
// instead, with the same menu and clicks.

#include <memory>

#include "shell/host.h"

namespace tirnel::platform_linux {

class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
};

// On the GTK thread, whose main loop then runs the icon's handlers.
shell::Result<std::unique_ptr<TrayIcon>> make_tray_icon(shell::TrayConfig config);

}  // namespace tirnel::platform_linux
