#pragma once
// Moves the virtual clock on for work that waits on it on other threads: straight to the next
// due timer whenever every other thread is blocked, so that hours of waits cost no real time
// and yet no time limit passes while another thread could still answer.

#include <chrono>
#include <future>

#include "runtime/virtual_clock.h"
#include "support/eventually.h"

namespace tirnel::testing {

// Whether every thread of this process but the caller is blocked in a wait. A thread that was
// woken counts as running from the wake-up on, so after a timer fired this is false until the
// woken thread has reached its next wait. Looks twice, so that a wake-up between the two
// readings of a look is seen.
bool other_threads_blocked();

// Runs `operation` on a thread of its own and moves the clock on while it waits. A thread may
// also be busy for long (computing, or spinning in a poll of its own): after `patience` of real
// time without a moment when all wait, the clock moves on all the same.
template <class Operation>
auto settle(runtime::VirtualClock& clock, Operation operation,
            std::chrono::milliseconds patience = std::chrono::seconds(2)) {
  auto done = std::async(std::launch::async, operation);
  auto busy_since = std::chrono::steady_clock::now();
  while (done.wait_for(std::chrono::microseconds(200)) != std::future_status::ready) {
    if (clock.pending() == 0) continue;
    if (other_threads_blocked() || std::chrono::steady_clock::now() - busy_since > patience) {
      // The operation may have answered and ended between the first look and the threads':
      // its waits are over then, and a timer fired now would be one the test still counts on.
      if (done.wait_for(std::chrono::seconds(0)) == std::future_status::ready) break;
      clock.advance_to_next_due();
      busy_since = std::chrono::steady_clock::now();
    }
  }
  return done.get();
}

// Moves the clock on a second at a time until `done` holds, each second once every other
// thread waits (or after `patience` of real time all the same): for waits on the clock that
// set no timer of their own, such as an HTTP request's time-outs, which look at the clock
// whenever it moves. The seconds moved, at most `limit`.
template <class Done>
int seconds_until(runtime::VirtualClock& clock, Done done, int limit,
                  std::chrono::milliseconds patience = std::chrono::seconds(2)) {
  int moved = 0;
  for (; moved < limit; ++moved) {
    bool finished = false;
    eventually([&] { return (finished = done()) || other_threads_blocked(); }, patience);
    if (finished || done()) break;
    clock.advance(std::chrono::seconds(1));
  }
  return moved;
}

// Lets work that a test leaves running end before the test's clock and fakes go: fires the
// timers due within `horizon` from now, each once every other thread waits. False when the
// threads did not come to rest within 10 s.
bool finish_work_due_within(runtime::VirtualClock& clock, runtime::Duration horizon);

}  // namespace tirnel::testing
