#pragma once
// The process-wide state of screen tasks: the stop request, whether a task runs, and the
// slot of the step that waits for the user's confirmation.

#include <atomic>
#include <cstdint>

#include "runtime/channel.h"

namespace tirnel::task {

// True asks the running task to stop; cleared only when a task starts.
std::atomic<bool>& cancel_flag();
// True while run_task runs.
std::atomic<bool>& running_flag();

// True while a step waits for confirmation.
bool current_task();
// Sends true to the waiting step, if any.
void task_confirm();
// Sets the stop request, then sends false to the waiting step, if any.
void task_stop();

// A waiting step's claim on the slot: its receiver gets the answer (or sees the channel
// closed when a later step replaces it).
struct ConfirmationWait {
  std::uint64_t id = 0;
  runtime::Receiver<bool> answer;
};
ConfirmationWait wait_for_confirmation();
// Empties the slot when it still holds the sender of `id`, so that a wait that ended without
// an answer no longer turns the user's next start chord into a confirmation.
void end_confirmation(std::uint64_t id);

}  // namespace tirnel::task
