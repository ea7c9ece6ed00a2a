#include "runtime/stop_signal.h"

namespace tirnel::runtime {

bool StopSignal::sleep_for(Duration duration) {
  auto passed = std::make_shared<bool>(false);
  TimerId timer = clock().schedule_after(duration, [state = state_, passed] {
    std::lock_guard lock(state->mutex);
    *passed = true;
    state->changed.notify_all();
  });
  std::unique_lock lock(state_->mutex);
  state_->changed.wait(lock, [&] { return *passed || state_->stopped; });
  const bool stopped = state_->stopped;
  lock.unlock();
  if (stopped) clock().cancel(timer);
  return !stopped;
}

void StopSignal::request_stop() {
  std::lock_guard lock(state_->mutex);
  state_->stopped = true;
  state_->changed.notify_all();
}

}  // namespace tirnel::runtime
