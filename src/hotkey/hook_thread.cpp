#include "hotkey/hook_thread.h"

#include <fmt/format.h>

#include <chrono>

#include "hotkey/chord_machine.h"
#include "hotkey/control.h"
#include "hotkey/hotkeys.h"
#include "platform/key_codes.h"
#include "runtime/log.h"

namespace tirnel::hotkey {
namespace {

namespace vk = platform::vk;

constexpr auto refresh_period = std::chrono::milliseconds(30'000);

const char* outcome(const runtime::Status& installed) { return installed ? "installed" : "FAILED"; }

// The window tells the user too: without the hooks no shortcut works.
void tell_the_user(const runtime::Status& keyboard) {
  send_control(event::HooksFailed{
      fmt::format("The shortcuts don't work for now: {} They are tried again every 30 seconds.", keyboard.error())});
}

}  // namespace

bool keyboard_hook_proc(const platform::KeyHookEvent& event) {
  if (event.injected) return false;
  return dispatch_hook_event(fold_key(event.vk), event.down, false);
}

bool mouse_hook_proc(const platform::MouseHookEvent& event) {
  if (event.injected) return false;
  std::uint32_t code = 0;
  switch (event.button) {
    case platform::MouseButton::middle: code = vk::mouse_middle; break;
    case platform::MouseButton::side_first: code = vk::mouse_side_first; break;
    case platform::MouseButton::side_second: code = vk::mouse_side_second; break;
    default: return false;
  }
  return dispatch_hook_event(code, event.down, true);
}

void hook_thread() {
  auto& hooks = platform::input_hooks();
  hooks.raise_thread_priority();
  const auto keyboard = hooks.install_keyboard(keyboard_hook_proc);
  const auto mouse = hooks.install_mouse(mouse_hook_proc);
  runtime::log(fmt::format("hook: keyboard {} / mouse {}", outcome(keyboard), outcome(mouse)));
  if (!keyboard) {
    runtime::log(fmt::format("hook: keyboard error {}", keyboard.error()));
    tell_the_user(keyboard);
  }
  // A failure that lasts (no display at all) is logged once, not at every check.
  bool failing = false;
  hooks.run_loop(refresh_period, [&hooks, &failing] {
    if (!refresh_held_keys()) return;
    const auto keyboard_back = hooks.install_keyboard(keyboard_hook_proc);
    const auto mouse_back = hooks.install_mouse(mouse_hook_proc);
    const bool failed = !keyboard_back || !mouse_back;
    if (failed && !failing) {
      runtime::log("hook: putting the hooks back FAILED");
      if (!keyboard_back) tell_the_user(keyboard_back);
    }
    failing = failed;
  });
  runtime::log("hook: stopped");
  hooks.remove_hooks();
}

}  // namespace tirnel::hotkey
