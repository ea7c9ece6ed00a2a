#pragma once
// The dictation controller's task for a test, and a barrier behind its queue: the controller
// handles one message at a time, so once a captured chord queued after other events has
// reached the main window, the events before it have been handled to the end.

#include <cstdint>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "control/controller.h"
#include "hotkey/hotkey_event.h"
#include "pipeline/dictation_fixture.h"
#include "runtime/async_runtime.h"
#include "runtime/channel.h"
#include "support/command_app.h"

namespace tirnel::control {

// Runs the controller on the runtime. The returned receiver ends when the controller's task
// has ended: a test waits for that before the application and the fakes go.
inline runtime::Receiver<bool> spawn_controller(testing::CommandApp& app, runtime::Receiver<hotkey::HotkeyEvent> events) {
  auto [in_task, task_over] = runtime::unbounded<bool>();
  runtime::async_runtime().spawn(
      [](shell::App* app, runtime::Receiver<hotkey::HotkeyEvent> events,
         runtime::Sender<bool> /*dropped with the task*/) -> boost::asio::awaitable<void> {
        co_await run_controller(app, std::move(events));
      }(&app.app(), std::move(events), std::move(in_task)));
  return std::move(task_over);
}

// Queues the mark on `events` and waits until the main window got it.
inline bool controller_caught_up(runtime::Sender<hotkey::HotkeyEvent>& events, testing::CommandApp& app,
                                 std::uint32_t mark) {
  if (!events.send(hotkey::event::Captured{{mark}})) return false;
  return pipeline::eventually([&] {
    const auto got = app.host().events_of("main");
    return !got.empty() && got.back().second == nlohmann::json({mark});
  });
}

}  // namespace tirnel::control
