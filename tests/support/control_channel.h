#pragma once
// The receiving end of the hotkey module's control slot, for the tests of what the hook
// thread and the chord machine send. The slot is filled once per process, so every test of a
// program reads the same channel.

#include <memory>
#include <vector>

#include "hotkey/control.h"
#include "hotkey/hotkey_event.h"
#include "runtime/channel.h"

namespace tirnel::testing {

inline runtime::Receiver<hotkey::HotkeyEvent>& controller() {
  static auto channel = [] {
    auto [tx, rx] = runtime::unbounded<hotkey::HotkeyEvent>();
    hotkey::set_control_sender(std::move(tx));
    return std::make_unique<runtime::Receiver<hotkey::HotkeyEvent>>(std::move(rx));
  }();
  return *channel;
}

// What was sent since the last look.
inline std::vector<hotkey::HotkeyEvent> drain() {
  std::vector<hotkey::HotkeyEvent> events;
  while (auto event = controller().try_recv()) events.push_back(std::move(*event));
  return events;
}

}  // namespace tirnel::testing
