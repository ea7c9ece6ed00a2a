#include "runtime/virtual_clock.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace tirnel::runtime {

VirtualClock::VirtualClock(WallTime start) : wall_(start) {}

WallTime VirtualClock::default_start() {
  return WallTime(std::chrono::seconds(1767225600));  // 2026-01-01T00:00:00Z
}

WallTime VirtualClock::wall_now() const {
  std::lock_guard lock(mutex_);
  return wall_;
}

SteadyTime VirtualClock::steady_now() const {
  std::lock_guard lock(mutex_);
  return steady_;
}

void VirtualClock::sleep_for(Duration duration) {
  if (duration <= Duration::zero()) return;
  struct Wake {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
  };
  auto wake = std::make_shared<Wake>();
  schedule_after(duration, [wake] {
    std::lock_guard lock(wake->mutex);
    wake->done = true;
    wake->cv.notify_all();
  });
  std::unique_lock lock(wake->mutex);
  wake->cv.wait(lock, [&] { return wake->done; });
}

TimerId VirtualClock::schedule_after(Duration duration, std::function<void()> fire) {
  std::lock_guard lock(mutex_);
  TimerId id = due_.add(steady_ + std::max(duration, Duration::zero()), std::move(fire));
  changed_.notify_all();
  return id;
}

bool VirtualClock::cancel(TimerId id) {
  std::lock_guard lock(mutex_);
  return due_.cancel(id);
}

void VirtualClock::advance(Duration duration) {
  std::unique_lock lock(mutex_);
  const SteadyTime end = steady_ + duration;
  while (!due_.empty() && due_.next_due() <= end) {
    const SteadyTime at = due_.next_due();
    wall_ += at - steady_;
    steady_ = at;
    auto fire = due_.take_next();
    lock.unlock();
    fire();
    lock.lock();
  }
  wall_ += end - steady_;
  steady_ = end;
  lock.unlock();
  announce_clock_jump();
}

bool VirtualClock::advance_to_next_due() {
  const std::optional<SteadyTime> due = next_due();
  if (!due) return false;
  advance(std::max(*due - steady_now(), Duration::zero()));  // another advance may have passed it
  return true;
}

void VirtualClock::set_wall(WallTime wall) {
  {
    std::lock_guard lock(mutex_);
    wall_ = wall;
  }
  announce_clock_jump();
}

std::size_t VirtualClock::pending() const {
  std::lock_guard lock(mutex_);
  return due_.size();
}

std::optional<SteadyTime> VirtualClock::next_due() const {
  std::lock_guard lock(mutex_);
  if (due_.empty()) return std::nullopt;
  return due_.next_due();
}

std::vector<Duration> VirtualClock::pending_delays() const {
  std::lock_guard lock(mutex_);
  std::vector<Duration> delays;
  for (SteadyTime at : due_.due_times()) delays.push_back(at - steady_);
  return delays;
}

bool VirtualClock::wait_for_pending(std::size_t count, std::chrono::milliseconds real_limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, real_limit, [&] { return due_.size() >= count; });
}

}  // namespace tirnel::runtime
