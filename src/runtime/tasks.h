#pragma once
// The asynchronous runtime: a multi-threaded pool for tasks (C++20 coroutines on
// Boost.Asio) and a separate pool for blocking work, so that a slow file or
// device call never holds up the tasks.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "runtime/clock.h"

namespace tirnel::runtime {

// A pool for blocking work of one kind, apart from the runtime's shared pool: work that
// would fill that pool (many long transfers), or that must not queue behind whatever fills
// it. Its size bounds how many of its jobs run at once; the rest wait without a thread.
// Made by Runtime::add_blocking_pool and stopped with the runtime.
class BlockingPool {
 public:
  explicit BlockingPool(unsigned threads) : pool_(threads) {}

  // As Runtime::blocking, on this pool's threads.
  template <class F>
  boost::asio::awaitable<std::invoke_result_t<F>> blocking(F work);

 private:
  friend class Runtime;
  boost::asio::thread_pool pool_;
};

class Runtime {
 public:
  // 0 task threads means one per core.
  explicit Runtime(unsigned task_threads = 0, unsigned blocking_threads = 16);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  boost::asio::any_io_executor executor() { return tasks_.get_executor(); }

  // Runs `task` detached. An exception escaping it goes to the failure handler.
  void spawn(boost::asio::awaitable<void> task);

  // Runs `work` on the blocking pool, detached.
  void spawn_blocking(std::function<void()> work);

  // Runs `work` on the blocking pool and resumes the awaiting task with its result
  // (or its exception).
  template <class F>
  boost::asio::awaitable<std::invoke_result_t<F>> blocking(F work);

  // A pool of `threads` of its own; work still waiting on it when the runtime stops is dropped
  // as the shared pool's is.
  BlockingPool& add_blocking_pool(unsigned threads);

  // Receives the text of every exception that escapes a spawned task.
  void set_failure_handler(std::function<void(const std::string&)> handler);

  // Stops taking work and waits for both pools' threads to end.
  void stop();

 private:
  void report(std::exception_ptr error);

  boost::asio::thread_pool tasks_;
  boost::asio::thread_pool blocking_;
  std::mutex pools_mutex_;
  std::vector<std::unique_ptr<BlockingPool>> pools_;
  std::function<void(const std::string&)> on_failure_;
};

// Waits `duration` of the process clock without holding a thread.
boost::asio::awaitable<void> sleep(Duration duration);

namespace detail {

template <class R>
struct BlockingOutcome {
  std::exception_ptr error;
  std::optional<std::conditional_t<std::is_void_v<R>, bool, R>> value;
};

// Runs `work` on `pool`, records its outcome, then resumes the awaiting task.
template <class R, class F>
auto run_on(boost::asio::thread_pool& pool, F work, std::shared_ptr<BlockingOutcome<R>> outcome) {
  return boost::asio::async_initiate<const boost::asio::use_awaitable_t<>, void()>(
      [&pool, outcome, work = std::move(work)](auto handler) mutable {
        auto resume_on = boost::asio::get_associated_executor(handler);
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        boost::asio::post(pool, [outcome, work = std::move(work), resume_on, shared]() mutable {
          try {
            if constexpr (std::is_void_v<R>) {
              work();
              outcome->value.emplace(true);
            } else {
              outcome->value.emplace(work());
            }
          } catch (...) {
            outcome->error = std::current_exception();
          }
          boost::asio::post(resume_on, [shared]() mutable { std::move (*shared)(); });
        });
      },
      boost::asio::use_awaitable);
}

template <class F>
boost::asio::awaitable<std::invoke_result_t<F>> blocking_on(boost::asio::thread_pool& pool, F work) {
  using R = std::invoke_result_t<F>;
  auto outcome = std::make_shared<BlockingOutcome<R>>();
  co_await run_on<R>(pool, std::move(work), outcome);
  if (outcome->error) std::rethrow_exception(outcome->error);
  if constexpr (!std::is_void_v<R>) co_return std::move(*outcome->value);
}

}  // namespace detail

template <class F>
boost::asio::awaitable<std::invoke_result_t<F>> Runtime::blocking(F work) {
  return detail::blocking_on(blocking_, std::move(work));
}

template <class F>
boost::asio::awaitable<std::invoke_result_t<F>> BlockingPool::blocking(F work) {
  return detail::blocking_on(pool_, std::move(work));
}

}  // namespace tirnel::runtime
