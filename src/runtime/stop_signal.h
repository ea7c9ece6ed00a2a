#pragma once
// A request to stop that a worker sees between its rounds and that cuts its pauses short,
// so that shutting down never waits out a pause on the process clock.

#include <condition_variable>
#include <memory>
#include <mutex>

#include "runtime/clock.h"

namespace tirnel::runtime {

class StopSignal {
 public:
  StopSignal() = default;
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;

  // Waits `duration` of the process clock. True when it passed; false when a stop was
  // requested before or during the wait.
  bool sleep_for(Duration duration);

  void request_stop();

 private:
  // Shared with the timers of pending pauses, which may fire after the signal is gone.
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    bool stopped = false;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace tirnel::runtime
