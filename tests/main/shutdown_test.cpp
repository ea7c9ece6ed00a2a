// Ending the program while its background work still runs: the runtime's tasks and the
// pruning thread end before the application handle goes, so nothing touches it afterwards.
// Each case runs in a child process, since stopping the process's runtime is for good.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>

#include "main/history_pruning.h"
#include "main/setup.h"
#include "runtime/async_runtime.h"
#include "runtime/tasks.h"
#include "runtime/virtual_clock.h"
#include "support/command_app.h"

namespace tirnel::main {
namespace {

using namespace std::chrono_literals;

boost::asio::awaitable<void> emit_later(shell::App* app, std::atomic<int>* emitted) {
  co_await runtime::sleep(1s);
  (void)app->emit_to("main", "late", nullptr);
  emitted->fetch_add(1);
}

void quit_while_work_waits() {
  runtime::VirtualClock clock;
  runtime::ScopedClock scoped(clock);
  auto app = std::make_unique<testing::CommandApp>();
  std::atomic<int> emitted{0};
  BackgroundWork background;
  background.keep(start_history_pruning(app->app(), background.stop_signal()));
  runtime::async_runtime().spawn(emit_later(&app->app(), &emitted));
  if (!clock.wait_for_pending(2)) std::exit(2);  // the pruning pause and the task's sleep

  background.stop();
  app.reset();
  clock.advance(24h);  // wakes what would still be waiting, were it not ended
  std::exit(emitted.load() == 0 && clock.pending() == 0 ? 0 : 3);
}

TEST(ShutdownDeathTest, TasksAndThreadsEndBeforeTheApplicationIsReleased) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(quit_while_work_waits(), ::testing::ExitedWithCode(0), ::testing::_);
}

}  // namespace
}  // namespace tirnel::main
