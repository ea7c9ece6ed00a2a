#pragma once
// Waits in real time for a condition that another thread or process makes true. The deadline
// only stops a broken run from hanging: a passing test never reaches it, so it is generous.

#include <chrono>
#include <thread>

namespace tirnel::testing {

// Asks `condition` every `poll` until it holds (true) or `deadline` has passed (false, after
// one last look). A condition may also move things on, such as a virtual clock, each time.
template <class Condition>
bool eventually(Condition&& condition, std::chrono::milliseconds deadline = std::chrono::seconds(10),
                std::chrono::milliseconds poll = std::chrono::milliseconds(1)) {
  const auto give_up = std::chrono::steady_clock::now() + deadline;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= give_up) return condition();
    std::this_thread::sleep_for(poll);
  }
  return true;
}

}  // namespace tirnel::testing
