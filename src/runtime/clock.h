#pragma once
// The one clock of the program. Everything that reads the time or waits goes
// through clock(), so that tests can install a VirtualClock and run hours of
// timers in no real time.

#include <chrono>
#include <cstdint>
#include <functional>

#include "runtime/service_slot.h"

namespace tirnel::runtime {

using WallTime = std::chrono::system_clock::time_point;
using SteadyTime = std::chrono::steady_clock::time_point;
using Duration = std::chrono::nanoseconds;
using TimerId = std::uint64_t;

class Clock {
 public:
  virtual ~Clock() = default;

  virtual WallTime wall_now() const = 0;
  virtual SteadyTime steady_now() const = 0;

  // Blocks the calling thread until `duration` of this clock's time has passed.
  virtual void sleep_for(Duration duration) = 0;

  // Calls `fire` once, on a thread of the clock's own, when `duration` has passed.
  // `fire` must be short: it typically posts work elsewhere.
  virtual TimerId schedule_after(Duration duration, std::function<void()> fire) = 0;

  // Stops a timer that has not fired; returns false when it already fired or is unknown.
  virtual bool cancel(TimerId id) = 0;
};

// The process clock: the system's, unless a test installed another.
Clock& clock();

// For the program's end, once nothing left waits on a timer: the system clock's timers fire no
// more, those pending and those set later alike, and one firing now is waited for (at most
// `patience`). What they hold (the application, by reference) is about to go, while threads
// that are never joined may still be setting them.
void end_system_timers(Duration patience);

// Installs `replacement` as the process clock for the life of this object.
class ScopedClock : public ScopedService<Clock> {
 public:
  explicit ScopedClock(Clock& replacement);
};

// A wait that the operating system times (a poll of sockets) cannot see a test's clock move
// on. One that should watches for it: `moved` is called each time a clock that moves on
// command has moved, for as long as the watch lives. It runs under the watches' lock, so a
// watch ended is never called again: it must be short and must not start or end a watch.
class ClockJumpWatch {
 public:
  explicit ClockJumpWatch(std::function<void()> moved);
  ~ClockJumpWatch();
  ClockJumpWatch(const ClockJumpWatch&) = delete;
  ClockJumpWatch& operator=(const ClockJumpWatch&) = delete;

 private:
  std::uint64_t id_;
};

// Tells every watch that the process clock moved: for a clock that moves on command.
void announce_clock_jump();

// Milliseconds since the Unix epoch of the process clock's wall time; 0 before the epoch.
std::uint64_t now_millis();

}  // namespace tirnel::runtime
