#include "runtime/tasks.h"

#include <gtest/gtest.h>

#include <future>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "runtime/run_blocking.h"
#include "runtime/thread.h"
#include "runtime/virtual_clock.h"
#include "support/run_task.h"

namespace tirnel::runtime {
namespace {

using namespace std::chrono;

TEST(Runtime, ATaskSleepsOnTheVirtualClockWithoutHoldingAThread) {
  VirtualClock clock;
  ScopedClock use(clock);
  Runtime runtime(1, 1);
  std::promise<Duration> woke;
  const SteadyTime start = clock.steady_now();
  // Coroutine lambdas take what they use as parameters: captures would die with the lambda.
  runtime.spawn([](VirtualClock& clock, std::promise<Duration>& woke, SteadyTime start) -> boost::asio::awaitable<void> {
    co_await sleep(10min);
    woke.set_value(clock.steady_now() - start);
  }(clock, woke, start));
  // A second task still runs on the single task thread while the first sleeps.
  std::promise<void> other;
  runtime.spawn([](std::promise<void>& other) -> boost::asio::awaitable<void> {
    other.set_value();
    co_return;
  }(other));
  other.get_future().get();
  ASSERT_TRUE(clock.wait_for_pending(1));
  clock.advance(10min);
  EXPECT_EQ(woke.get_future().get(), 10min);
}

TEST(Runtime, BlockingWorkRunsOnTheBlockingPoolAndHandsBackItsResult) {
  Runtime runtime(1, 1);
  std::promise<std::string> result;
  runtime.spawn([](Runtime& runtime, std::promise<std::string>& result) -> boost::asio::awaitable<void> {
    std::string name = co_await runtime.blocking([] { return std::string("worked"); });
    co_await runtime.blocking([] {});
    result.set_value(name);
  }(runtime, result));
  EXPECT_EQ(result.get_future().get(), "worked");
}

TEST(Runtime, AnExceptionInBlockingWorkReachesTheAwaitingTask) {
  Runtime runtime(1, 1);
  std::promise<std::string> caught;
  runtime.spawn([](Runtime& runtime, std::promise<std::string>& caught) -> boost::asio::awaitable<void> {
    try {
      co_await runtime.blocking([]() -> int { throw std::runtime_error("disk gone"); });
    } catch (const std::exception& error) {
      caught.set_value(error.what());
    }
  }(runtime, caught));
  EXPECT_EQ(caught.get_future().get(), "disk gone");
}

// A lambda made inside a co_await expression and handed by value to another coroutine: its
// captures, which own memory, must live until that coroutine is done with them and be
// destroyed once. A compiler that destroys them twice aborts here.
template <class F>
boost::asio::awaitable<std::string> invoke_job(F job) {
  co_return job();
}

boost::asio::awaitable<std::string> join_in_a_call(std::vector<std::string> words) {
  co_return co_await invoke_job([words] { return std::accumulate(words.begin(), words.end(), std::string()); });
}

boost::asio::awaitable<std::string> join_on_the_blocking_pool(std::vector<std::string> words) {
  Result<std::string> joined = co_await run_blocking([words]() -> Result<std::string> {
    return std::accumulate(words.begin(), words.end(), std::string());
  });
  co_return joined.ok() ? *joined : joined.error();
}

TEST(Runtime, CapturesOfALambdaMadeInsideACoAwaitLiveOnceAndLongEnough) {
  const std::vector<std::string> words(8, std::string(40, 'w'));  // past the short-string buffer
  const std::string all(8 * 40, 'w');
  boost::asio::io_context context;
  std::vector<std::string> joined;
  for (int round = 0; round < 3; ++round) {
    boost::asio::co_spawn(context, join_in_a_call(words), [&](std::exception_ptr, std::string text) {
      joined.push_back(std::move(text));
    });
  }
  context.run();
  EXPECT_EQ(joined, std::vector<std::string>(3, all));
  for (int round = 0; round < 3; ++round) EXPECT_EQ(testing::run_task(join_on_the_blocking_pool(words)), all);
}

TEST(Runtime, AFailedTaskIsReported) {
  Runtime runtime(1, 1);
  std::promise<std::string> reported;
  runtime.set_failure_handler([&](const std::string& text) { reported.set_value(text); });
  runtime.spawn([]() -> boost::asio::awaitable<void> {
    throw std::runtime_error("boom");
    co_return;
  }());
  EXPECT_EQ(reported.get_future().get(), "task failed: boom");
}

TEST(Thread, RunsWithItsNameAndStackSize) {
  std::string seen;
  std::size_t stack = 0;
  auto thread = spawn_thread({"tirnel-notes-audio", 8 * 1024 * 1024}, [&] {
    seen = current_thread_name();
    pthread_attr_t attributes;
    pthread_getattr_np(pthread_self(), &attributes);
    pthread_attr_getstacksize(&attributes, &stack);
    pthread_attr_destroy(&attributes);
  });
  ASSERT_TRUE(thread.ok());
  thread->join();
  EXPECT_EQ(seen, "tirnel-notes-audio");
  EXPECT_GE(stack, 8u * 1024 * 1024);
}

TEST(Thread, AnImpossibleStackSizeIsAnError) {
  auto thread = spawn_thread({"tirnel-tiny", 1}, [] {});
  ASSERT_FALSE(thread.ok());
  EXPECT_EQ(thread.error().message(), "invalid stack size");
}

TEST(Error, ChainsItsCauses) {
  Error error("update check failed", Error("request failed", Error("connection refused")));
  EXPECT_EQ(error.chain(), "update check failed: request failed: connection refused");
  EXPECT_EQ(Error("alone").chain(), "alone");
}

TEST(Result, TellsAValueFromAnErrorOfTheSameType) {
  Result<std::string> value = std::string("text");
  Result<std::string> error = fail("Something went wrong. Try again.");
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(*value, "text");
  ASSERT_FALSE(error.ok());
  EXPECT_EQ(error.error(), "Something went wrong. Try again.");
  Status done;
  EXPECT_TRUE(done.ok());
}

}  // namespace
}  // namespace tirnel::runtime
