#pragma once
// Picking in a closed drop-down of another program's page as a user does from the keyboard:
// focused through the accessibility tree, then a key pressed (an arrow for the next or the
// previous option, a letter for the first option it begins). Header only: just the desktop
// tests, which link AT-SPI and the Linux platform, include it.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "platform_linux/xtest_injection.h"
#include "support/atspi_search.h"
#include "support/status_notifier_watcher.h"

namespace tirnel::testing {

// True once the drop-down named `name` was found within `patience`, focused and given `key`
// (a Windows virtual-key code).
inline bool press_key_in_drop_down(pid_t program, const std::string& name, std::uint16_t key,
                                   std::chrono::milliseconds patience) {
  AtspiAccessible* drop_down = nullptr;
  if (!pump_until([&] { return (drop_down = find_named(program, ATSPI_ROLE_COMBO_BOX, name)) != nullptr; }, patience)) {
    return false;
  }
  const gboolean focused = atspi_component_grab_focus(ATSPI_COMPONENT(drop_down), nullptr);
  g_object_unref(drop_down);
  if (!focused) return false;
  platform_linux::XTestInjection keys;
  const platform::KeyInput press[] = {{.code = key}, {.code = key, .up = true}};
  return keys.send_keys(press).ok();
}

}  // namespace tirnel::testing
