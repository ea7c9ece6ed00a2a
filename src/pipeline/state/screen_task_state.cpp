#include "pipeline/state/screen_task_state.h"

#include <utility>

namespace tirnel::pipeline {
namespace {

std::optional<runtime::OneshotSender<bool>> take_pending() { return std::exchange(*screen_task().pending.lock(), std::nullopt); }

}  // namespace

ScreenTaskState& screen_task() {
  static ScreenTaskState state;
  return state;
}

bool screen_step_waiting() { return screen_task().pending.lock()->has_value(); }

bool confirm_screen_step() {
  auto pending = take_pending();
  if (!pending) return false;
  (void)std::move(*pending).send(true);
  return true;
}

void stop_screen_task() {
  screen_task().cancel = true;
  if (auto pending = take_pending()) (void)std::move(*pending).send(false);
}

}  // namespace tirnel::pipeline
