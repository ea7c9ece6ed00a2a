#pragma once
// SIGTERM and SIGINT turned into a call on a thread of this object's own, in place of their
// default of ending the process at once. The signal handler only writes a byte to a pipe,
// which is what a handler may safely do. One per process; the defaults come back when it ends.

#include <signal.h>

#include <functional>

#include "runtime/thread.h"

namespace tirnel::runtime {

class QuitSignals {
 public:
  // Without a pipe or a thread the signals keep their default, and that is logged.
  explicit QuitSignals(std::function<void()> on_signal);
  ~QuitSignals();
  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;

 private:
  int read_end_ = -1;
  int write_end_ = -1;
  struct sigaction previous_term_ {};
  struct sigaction previous_int_ {};
  Thread watcher_;
};

}  // namespace tirnel::runtime
