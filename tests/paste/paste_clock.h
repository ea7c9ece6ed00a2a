#pragma once
// The virtual clock of the paste tests, moved on one millisecond at a time while some thread
// sleeps on it, so that the delays between a paste's steps can be read off exactly.

#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "runtime/virtual_clock.h"

namespace tirnel::paste {

class PasteClock {
 public:
  // Until `done` holds; false after `limit` of virtual time or 10 real seconds. Time moves
  // only while at least `sleepers` threads wait on the clock, so that a thread still on its
  // way to its first wait loses no time to another one's.
  bool advance_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5),
                     std::size_t sleepers = 1) {
    const auto real_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (auto passed = std::chrono::milliseconds(0); passed <= limit;) {
      if (done()) return true;
      if (std::chrono::steady_clock::now() > real_deadline) return false;
      if (clock.pending() < sleepers) {
        std::this_thread::yield();
        continue;
      }
      clock.advance(std::chrono::milliseconds(1));
      passed += std::chrono::milliseconds(1);
    }
    return false;
  }

  // Lets `duration` of virtual time pass whether or not anyone waits, for checks that
  // nothing more happens.
  void idle(std::chrono::milliseconds duration) {
    for (auto passed = std::chrono::milliseconds(0); passed < duration; passed += std::chrono::milliseconds(1)) {
      std::this_thread::yield();
      clock.advance(std::chrono::milliseconds(1));
    }
  }

  template <class T>
  T finish(std::future<T>& work, std::size_t sleepers = 1) {
    EXPECT_TRUE(advance_until([&] { return work.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                              std::chrono::seconds(5), sleepers));
    return work.get();
  }

  // Milliseconds of virtual time since the test began.
  long long now_ms() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock.steady_now() - start).count();
  }

  runtime::VirtualClock clock;
  runtime::ScopedClock use{clock};
  runtime::SteadyTime start = clock.steady_now();
};

}  // namespace tirnel::paste
