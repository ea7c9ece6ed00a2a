#pragma once
// Runs an operation that waits on the virtual clock on a thread of its own, moving the clock
// on by `step` whenever the operation (or a thread it waits for) has a wait pending.

#include <chrono>
#include <future>

#include "runtime/virtual_clock.h"

namespace tirnel::testing {

// Each step lets a real millisecond pass, so that a time limit on the answer of another
// thread is not reached before that thread could answer.
template <class Operation>
auto settle(runtime::VirtualClock& clock, runtime::Duration step, Operation operation) {
  auto done = std::async(std::launch::async, operation);
  while (done.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
    if (clock.wait_for_pending(1, std::chrono::milliseconds(1))) clock.advance(step);
  }
  return done.get();
}

}  // namespace tirnel::testing
