#include "runtime/virtual_clock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "runtime/thread.h"

namespace tirnel::runtime {
namespace {

using namespace std::chrono;

TEST(VirtualClock, ATenMinuteTimerFiresOnlyWhenTheClockReachesIt) {
  VirtualClock clock;
  bool fired = false;
  clock.schedule_after(10min, [&] { fired = true; });
  clock.advance(9min + 59s);
  EXPECT_FALSE(fired);
  clock.advance(1s);
  EXPECT_TRUE(fired);
  EXPECT_EQ(clock.pending(), 0u);
}

TEST(VirtualClock, FiresDueTimersInDueOrderReadingTheirOwnTime) {
  VirtualClock clock;
  const SteadyTime start = clock.steady_now();
  std::vector<std::pair<int, Duration>> fired;
  auto record = [&](int which) { return [&, which] { fired.emplace_back(which, clock.steady_now() - start); }; };
  clock.schedule_after(30s, record(3));
  clock.schedule_after(10s, record(1));
  clock.schedule_after(20s, record(2));
  clock.schedule_after(20s, record(22));  // same moment: after the one set earlier
  clock.advance(1h);
  std::vector<std::pair<int, Duration>> expected = {{1, 10s}, {2, 20s}, {22, 20s}, {3, 30s}};
  EXPECT_EQ(fired, expected);
  EXPECT_EQ(clock.steady_now() - start, 1h);
}

TEST(VirtualClock, ATimerSetWhileFiringCanFallDueInTheSameAdvance) {
  VirtualClock clock;
  int ticks = 0;
  std::function<void()> tick = [&] {
    ++ticks;
    clock.schedule_after(10min, tick);
  };
  clock.schedule_after(10min, tick);
  clock.advance(1h);
  EXPECT_EQ(ticks, 6);
}

TEST(VirtualClock, AStepToTheNextDueTimerFiresEverythingDueThenAndNothingLater) {
  VirtualClock clock;
  const SteadyTime start = clock.steady_now();
  std::vector<int> fired;
  clock.schedule_after(90s, [&] { fired.push_back(3); });
  clock.schedule_after(30s, [&] { fired.push_back(1); });
  clock.schedule_after(30s, [&] {
    fired.push_back(2);
    clock.schedule_after(0s, [&] { fired.push_back(22); });  // due at once: still this step
  });
  ASSERT_TRUE(clock.advance_to_next_due());
  EXPECT_EQ(fired, (std::vector<int>{1, 2, 22}));
  EXPECT_EQ(clock.steady_now() - start, 30s);
  ASSERT_TRUE(clock.advance_to_next_due());
  EXPECT_EQ(clock.steady_now() - start, 90s);
  EXPECT_FALSE(clock.advance_to_next_due());
  EXPECT_EQ(clock.steady_now() - start, 90s);
  EXPECT_EQ(fired.size(), 4u);
}

TEST(VirtualClock, ACancelledTimerNeverFires) {
  VirtualClock clock;
  bool fired = false;
  TimerId id = clock.schedule_after(1s, [&] { fired = true; });
  EXPECT_TRUE(clock.cancel(id));
  EXPECT_FALSE(clock.cancel(id));
  clock.advance(1min);
  EXPECT_FALSE(fired);
}

TEST(VirtualClock, WallTimeMovesWithTheSteadyTime) {
  VirtualClock clock(WallTime(1000s));
  clock.advance(90s);
  EXPECT_EQ(clock.wall_now(), WallTime(1090s));
  clock.set_wall(WallTime(5s));
  clock.advance(1s);
  EXPECT_EQ(clock.wall_now(), WallTime(6s));
}

TEST(VirtualClock, ASleepingThreadWakesWhenTheTestAdvances) {
  VirtualClock clock;
  std::atomic<bool> woke{false};
  auto sleeper = spawn_thread({"tirnel-sleeper"}, [&] {
    clock.sleep_for(6h);
    woke = true;
  });
  ASSERT_TRUE(sleeper.ok());
  ASSERT_TRUE(clock.wait_for_pending(1));
  clock.advance(5h);
  EXPECT_FALSE(woke);
  clock.advance(1h);
  sleeper->join();
  EXPECT_TRUE(woke);
}

TEST(VirtualClock, EachMoveIsToldToTheJumpWatchesThatLive) {
  VirtualClock clock;
  int told = 0;
  {
    ClockJumpWatch watch([&] { ++told; });
    clock.advance(1s);
    clock.advance(0s);
    clock.set_wall(clock.wall_now() + 1h);
    EXPECT_EQ(told, 3);
  }
  clock.advance(1s);
  EXPECT_EQ(told, 3) << "an ended watch is not told";
}

TEST(ProcessClock, IsTheInstalledClockWhileInstalled) {
  VirtualClock clock(WallTime(1234567ms));
  {
    ScopedClock use(clock);
    EXPECT_EQ(now_millis(), 1234567u);
  }
  EXPECT_GT(now_millis(), 1'700'000'000'000u);
}

TEST(ProcessClock, ReadsZeroMillisBeforeTheEpoch) {
  VirtualClock clock(WallTime(-1s));
  ScopedClock use(clock);
  EXPECT_EQ(now_millis(), 0u);
}

// Threads and tasks that are never stopped may still ask for the time while the process
// ends; the handler registered first runs after every static object made later is gone.
TEST(ProcessClockDeathTest, StaysUsableWhileTheProcessEnds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::atexit([] {
          (void)clock().schedule_after(1h, [] {});
          std::_Exit(now_millis() > 0 ? 0 : 1);
        });
        (void)now_millis();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), ::testing::_);
}

// At the program's end the system clock's timers fire no more, while the one firing then is
// waited for: they hold the application, which goes next.
TEST(ProcessClockDeathTest, EndedTimersFireNoMoreAndTheOneFiringIsWaitedFor) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::atomic<int> fired{0};
        (void)clock().schedule_after(0ms, [&] {
          fired = 1;
          std::this_thread::sleep_for(100ms);
          fired = 2;
        });
        for (int look = 0; look < 2000 && fired == 0; ++look) std::this_thread::sleep_for(1ms);
        (void)clock().schedule_after(0ms, [&] { fired = 3; });  // due behind the one firing
        end_system_timers(5s);
        const int when_ended = fired;
        (void)clock().schedule_after(0ms, [&] { fired = 4; });
        std::this_thread::sleep_for(100ms);
        std::_Exit(when_ended == 2 && fired == 2 ? 0 : 10 + fired);
      },
      ::testing::ExitedWithCode(0), ::testing::_);
}

}  // namespace
}  // namespace tirnel::runtime
