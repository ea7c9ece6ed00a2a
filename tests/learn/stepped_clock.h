#pragma once
// The virtual clock for tests of a thread that sleeps between its steps.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>

#include "runtime/virtual_clock.h"

namespace tirnel::learn {

// The virtual clock, with each sleep counted once its wake-up is set, so that the test
// knows the watch is asleep before it edits the field and moves time on.
class SteppedClock final : public runtime::Clock {
 public:
  runtime::WallTime wall_now() const override { return inner_.wall_now(); }
  runtime::SteadyTime steady_now() const override { return inner_.steady_now(); }
  void sleep_for(runtime::Duration duration) override {
    auto woken = std::make_shared<std::promise<void>>();
    std::future<void> wake = woken->get_future();
    inner_.schedule_after(duration, [woken] { woken->set_value(); });
    {
      std::lock_guard lock(mutex_);
      ++sleeps_;
    }
    changed_.notify_all();
    wake.wait();
  }
  runtime::TimerId schedule_after(runtime::Duration duration, std::function<void()> fire) override {
    return inner_.schedule_after(duration, std::move(fire));
  }
  bool cancel(runtime::TimerId id) override { return inner_.cancel(id); }

  // Waits in real time, at most `limit`, until `count` sleeps have begun.
  bool wait_for_sleeps(int count, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return sleeps_ >= count; });
  }
  int sleeps() {
    std::lock_guard lock(mutex_);
    return sleeps_;
  }
  void advance(runtime::Duration duration) { inner_.advance(duration); }

 private:
  runtime::VirtualClock inner_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int sleeps_ = 0;
};

}  // namespace tirnel::learn
