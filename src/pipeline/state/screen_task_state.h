#pragma once
// What the dictation chords need to know of a running screen task: whether it runs, and the
// step that waits for the user's confirmation. The screen tasks own it; the controller only
// confirms a waiting step or stops the task.

#include <atomic>
#include <optional>

#include "runtime/channel.h"
#include "runtime/locked.h"

namespace tirnel::pipeline {

struct ScreenTaskState {
  std::atomic<bool> running{false};
  std::atomic<bool> cancel{false};
  // The answer the waiting step gets: true confirms, false declines.
  runtime::Locked<std::optional<runtime::OneshotSender<bool>>> pending;
};

ScreenTaskState& screen_task();

// Whether a step waits for the user's confirmation.
bool screen_step_waiting();
// Answers a waiting step with true; false when none waited.
bool confirm_screen_step();
// Asks the running task to stop and declines a waiting step.
void stop_screen_task();

}  // namespace tirnel::pipeline
