#pragma once
// A clock for tests: time stands still until advance() moves it, and every
// timer or sleeper due on the way fires in order of its due time (timers due at
// the same moment in the order they were set), with the clock reading that due
// time while it fires. No real time passes.

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <vector>

#include "runtime/clock.h"
#include "runtime/timer_queue.h"

namespace tirnel::runtime {

class VirtualClock final : public Clock {
 public:
  // Starts at 2026-01-01 00:00:00 UTC unless given another wall time.
  explicit VirtualClock(WallTime start = default_start());

  WallTime wall_now() const override;
  SteadyTime steady_now() const override;
  void sleep_for(Duration duration) override;
  TimerId schedule_after(Duration duration, std::function<void()> fire) override;
  bool cancel(TimerId id) override;

  // Moves both clocks on by `duration`, firing what falls due on the way, then tells the
  // clock's jump watches.
  void advance(Duration duration);

  // Moves both clocks on to the first pending timer's due time and fires what is due then;
  // false (and the clock stays) when nothing is pending.
  bool advance_to_next_due();

  // Sets the wall clock alone (a clock change on the PC), and tells the jump watches; timers
  // keep their steady deadlines.
  void set_wall(WallTime wall);

  // Timers and sleepers not yet fired.
  std::size_t pending() const;

  // When the first of them is due; none when nothing is pending.
  std::optional<SteadyTime> next_due() const;

  // How long until each of them is due, first due first: tells apart two waits of the same
  // number of timers.
  std::vector<Duration> pending_delays() const;

  // Waits (in real time, at most `real_limit`) until at least `count` timers or
  // sleepers are pending: lets a test hand over to a worker thread and know that
  // it has reached its wait. Returns false on the real time-out.
  bool wait_for_pending(std::size_t count,
                        std::chrono::milliseconds real_limit = std::chrono::seconds(10));

  static WallTime default_start();

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  WallTime wall_;
  SteadyTime steady_{};
  TimerQueue due_;
};

}  // namespace tirnel::runtime
