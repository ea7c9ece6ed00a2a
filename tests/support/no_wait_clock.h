#pragma once
// The process clock's time with no waiting: sleeps and timers return at once (timers never
// run). For measuring code apart from the delays it keeps on purpose.

#include <chrono>
#include <functional>

#include "runtime/clock.h"

namespace tirnel::testing {

class NoWaitClock final : public runtime::Clock {
 public:
  runtime::WallTime wall_now() const override { return std::chrono::system_clock::now(); }
  runtime::SteadyTime steady_now() const override { return std::chrono::steady_clock::now(); }
  void sleep_for(runtime::Duration) override {}
  runtime::TimerId schedule_after(runtime::Duration, std::function<void()>) override { return 0; }
  bool cancel(runtime::TimerId) override { return false; }
};

}  // namespace tirnel::testing
