#include "runtime/clock.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "runtime/timer_queue.h"

namespace tirnel::runtime {
namespace {

// Real time. Timers run on one background thread, started with the first timer.
class SystemClock final : public Clock {
 public:
  WallTime wall_now() const override { return std::chrono::system_clock::now(); }
  SteadyTime steady_now() const override { return std::chrono::steady_clock::now(); }
  void sleep_for(Duration duration) override { std::this_thread::sleep_for(duration); }

  TimerId schedule_after(Duration duration, std::function<void()> fire) override {
    std::lock_guard lock(mutex_);
    if (!worker_.joinable()) worker_ = std::thread([this] { run(); });
    TimerId id = due_.add(steady_now() + duration, std::move(fire));
    wake_.notify_one();
    return id;
  }

  // From now on nothing fires; a timer firing now is waited for, at most `patience`. What
  // stays pending is kept, not destroyed: what it holds may be gone by then.
  void end(Duration patience) {
    std::unique_lock lock(mutex_);
    ended_ = true;
    fired_.wait_for(lock, patience, [this] { return !firing_; });
  }

  bool cancel(TimerId id) override {
    std::lock_guard lock(mutex_);
    return due_.cancel(id);
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (due_.empty() || ended_) {
        wake_.wait(lock);
        continue;
      }
      // A copy: a cancel while the lock is released may free the timer's entry.
      const SteadyTime next = due_.next_due();
      if (next > steady_now()) {
        wake_.wait_until(lock, next);
        continue;
      }
      auto fire = due_.take_next();
      firing_ = true;
      lock.unlock();
      fire();
      fire = nullptr;
      lock.lock();
      firing_ = false;
      fired_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable fired_;
  TimerQueue due_;
  bool firing_ = false;
  bool ended_ = false;
  std::thread worker_;
};

// Never destroyed: detached threads and tasks that are never stopped may still read the
// time or set a timer while the process ends.
SystemClock& system_clock() {
  static SystemClock* const instance = new SystemClock;
  return *instance;
}

// Made on first use: other files' static objects may read the time while they are built.
ServiceSlot<Clock>& clock_slot() {
  static ServiceSlot<Clock> slot(system_clock());
  return slot;
}

struct JumpWatches {
  std::mutex mutex;
  std::uint64_t next_id = 1;
  std::map<std::uint64_t, std::function<void()>> moved;
};

// Never destroyed, like the system clock: a watch may end while the process ends.
JumpWatches& jump_watches() {
  static JumpWatches* const watches = new JumpWatches;
  return *watches;
}

}  // namespace

Clock& clock() { return clock_slot().get(); }

ClockJumpWatch::ClockJumpWatch(std::function<void()> moved) {
  JumpWatches& watches = jump_watches();
  std::lock_guard lock(watches.mutex);
  id_ = watches.next_id++;
  watches.moved.emplace(id_, std::move(moved));
}

ClockJumpWatch::~ClockJumpWatch() {
  JumpWatches& watches = jump_watches();
  std::lock_guard lock(watches.mutex);
  watches.moved.erase(id_);
}

void announce_clock_jump() {
  JumpWatches& watches = jump_watches();
  std::lock_guard lock(watches.mutex);
  for (const auto& [id, moved] : watches.moved) moved();
}

void end_system_timers(Duration patience) { system_clock().end(patience); }

ScopedClock::ScopedClock(Clock& replacement) : ScopedService(clock_slot(), replacement) {}

std::uint64_t now_millis() {
  auto since_epoch = clock().wall_now().time_since_epoch();
  auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  return millis < 0 ? 0 : static_cast<std::uint64_t>(millis);
}

}  // namespace tirnel::runtime
