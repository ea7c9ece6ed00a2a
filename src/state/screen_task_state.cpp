#include "state/screen_task_state.h"

#include <mutex>
#include <optional>
#include <utility>

namespace tirnel::state {
namespace {

// The answer of the waiting step, if any, and the claim it belongs to. The mutex is held only
// while a sender goes in or out; a sender is dropped (closing its channel) after unlocking.
struct WaitingStep {
  std::mutex mutex;
  std::uint64_t next_id = 1;
  std::uint64_t id = 0;
  std::optional<runtime::OneshotSender<bool>> answer;
};

WaitingStep& waiting_step() {
  static WaitingStep step;
  return step;
}

// The waiting step's answer; with `id`, only while that claim is the waiting one.
std::optional<runtime::OneshotSender<bool>> take_answer(std::optional<std::uint64_t> id = std::nullopt) {
  WaitingStep& step = waiting_step();
  std::lock_guard lock(step.mutex);
  if (id && step.id != *id) return std::nullopt;
  return std::exchange(step.answer, std::nullopt);
}

// Answers the step whose answer was taken, if any; whether there was one.
bool give_answer(std::optional<runtime::OneshotSender<bool>> answer, bool go_on) {
  if (!answer) return false;
  (void)std::move(*answer).send(go_on);
  return true;
}

}  // namespace

ScreenTaskState& screen_task() {
  static ScreenTaskState state;
  return state;
}

ScreenStepWait wait_for_screen_step() {
  auto [sender, receiver] = runtime::oneshot<bool>();
  std::optional<runtime::OneshotSender<bool>> replaced;
  WaitingStep& step = waiting_step();
  std::lock_guard lock(step.mutex);
  replaced = std::exchange(step.answer, std::move(sender));
  step.id = step.next_id++;
  return {step.id, std::move(receiver)};
}

void end_screen_step_wait(std::uint64_t id) {
  std::optional<runtime::OneshotSender<bool>> ours;
  WaitingStep& step = waiting_step();
  std::lock_guard lock(step.mutex);
  if (step.id == id) ours = std::exchange(step.answer, std::nullopt);
}

bool screen_step_waiting() {
  std::lock_guard lock(waiting_step().mutex);
  return waiting_step().answer.has_value();
}

bool confirm_screen_step() { return give_answer(take_answer(), true); }

bool confirm_screen_step(std::uint64_t id) { return give_answer(take_answer(id), true); }

void stop_screen_task() {
  screen_task().cancel = true;
  (void)give_answer(take_answer(), false);
}

}  // namespace tirnel::state
