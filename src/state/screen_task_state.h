#pragma once
// The process-wide state of screen tasks, shared by the task loop that sets it and by the
// dictation chords, the pill's commands and the developer switches that confirm a waiting
// step or stop the task: whether a task runs, the stop request, and the step that waits for
// the user's confirmation.

#include <atomic>
#include <cstdint>
#include <optional>

#include "runtime/channel.h"

namespace tirnel::state {

struct ScreenTaskState {
  std::atomic<bool> running{false};  // true while a task runs
  std::atomic<bool> cancel{false};   // asks the running task to stop; cleared only when a task starts
};

ScreenTaskState& screen_task();

// A waiting step's claim on the confirmation: its receiver gets the answer (true confirms,
// false declines), or sees the channel closed when a later step replaces it.
struct ScreenStepWait {
  std::uint64_t id = 0;
  runtime::Receiver<bool> answer;
};
ScreenStepWait wait_for_screen_step();
// Ends the claim of `id` while it is still the waiting one, so that a wait that ended without
// an answer no longer turns the user's next start chord into a confirmation.
void end_screen_step_wait(std::uint64_t id);

// Whether a step waits for the user's confirmation.
bool screen_step_waiting();
// Answers a waiting step with true; false when none waited.
bool confirm_screen_step();
// Answers the step of claim `id` with true while it still waits; false otherwise.
bool confirm_screen_step(std::uint64_t id);
// Asks the running task to stop and declines a waiting step.
void stop_screen_task();

}  // namespace tirnel::state
