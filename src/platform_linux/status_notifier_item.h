#pragma once
// The tray icon as a StatusNotifier item on the session bus: the object that the desktop's
// panel reads the icon and tooltip from and tells of clicks on the icon, and beside it the
// icon's menu (dbusmenu). The item registers with the panel's watcher each time a watcher
// appears on the bus. Everything runs on the main context that created the item.

#include <functional>
#include <memory>

#include "shell/host.h"

namespace tirnel::platform_linux {

class StatusNotifierItem {
 public:
  virtual ~StatusNotifierItem() = default;
};

// `config.icon` must be a whole RGBA picture. `watched` is told whether a watcher holds the
// item: true once one accepted it, false when none is on the bus (also at first) or it
// refused the item. Null when there is no session bus.
std::unique_ptr<StatusNotifierItem> make_status_notifier_item(shell::TrayConfig config,
                                                              std::function<void(bool)> watched);

}  // namespace tirnel::platform_linux
