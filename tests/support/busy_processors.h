#pragma once
// A busy machine: one busy loop per processor, as long as the object lives. The desktop's
// programs, the one under test among them, wait for a processor.

#include <atomic>
#include <thread>
#include <vector>

#include "runtime/processors.h"

namespace tirnel::testing {

class BusyProcessors {
 public:
  BusyProcessors() {
    for (unsigned i = 0; i < runtime::usable_processors(); ++i) {
      loops_.emplace_back([this] {
        while (!stop_.load(std::memory_order_relaxed)) {
        }
      });
    }
  }
  ~BusyProcessors() {
    stop_ = true;
    for (std::thread& loop : loops_) loop.join();
  }
  BusyProcessors(const BusyProcessors&) = delete;
  BusyProcessors& operator=(const BusyProcessors&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> loops_;
};

}  // namespace tirnel::testing
