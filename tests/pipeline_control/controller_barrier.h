#pragma once
// A barrier behind the dictation controller's queue: the controller handles one message at a
// time, so once a captured chord queued after other events has reached the main window, the
// events before it have been handled to the end.

#include <cstdint>

#include <nlohmann/json.hpp>

#include "hotkey/hotkey_event.h"
#include "pipeline/dictation_fixture.h"
#include "runtime/channel.h"
#include "support/command_app.h"

namespace tirnel::pipeline {

// Queues the mark on `events` and waits until the main window got it.
inline bool controller_caught_up(runtime::Sender<hotkey::HotkeyEvent>& events, testing::CommandApp& app,
                                 std::uint32_t mark) {
  if (!events.send(hotkey::event::Captured{{mark}})) return false;
  return eventually([&] {
    const auto& got = app.host().windows.at("main").events;
    const std::size_t count = got.size();
    return count > 0 && got[count - 1].second == nlohmann::json({mark});
  });
}

}  // namespace tirnel::pipeline
