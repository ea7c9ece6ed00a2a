#include "runtime/tasks.h"

#include <cstdio>

#include "runtime/processors.h"

namespace tirnel::runtime {
namespace {

unsigned or_cores(unsigned threads) { return threads != 0 ? threads : usable_processors(); }

}  // namespace

Runtime::Runtime(unsigned task_threads, unsigned blocking_threads)
    : tasks_(or_cores(task_threads)), blocking_(or_cores(blocking_threads)) {}

Runtime::~Runtime() { stop(); }

void Runtime::spawn(boost::asio::awaitable<void> task) {
  boost::asio::co_spawn(tasks_, std::move(task), [this](std::exception_ptr error) {
    if (error) report(error);
  });
}

void Runtime::spawn_blocking(std::function<void()> work) {
  boost::asio::post(blocking_, [this, work = std::move(work)] {
    try {
      work();
    } catch (...) {
      report(std::current_exception());
    }
  });
}

void Runtime::set_failure_handler(std::function<void(const std::string&)> handler) {
  on_failure_ = std::move(handler);
}

BlockingPool& Runtime::add_blocking_pool(unsigned threads) {
  std::lock_guard lock(pools_mutex_);
  return *pools_.emplace_back(std::make_unique<BlockingPool>(threads));
}

void Runtime::stop() {
  // Not held while the threads end: a task still running may be making its pool.
  std::vector<BlockingPool*> pools;
  {
    std::lock_guard lock(pools_mutex_);
    for (const auto& pool : pools_) pools.push_back(pool.get());
  }
  tasks_.stop();
  blocking_.stop();
  for (BlockingPool* pool : pools) pool->pool_.stop();
  tasks_.join();
  blocking_.join();
  for (BlockingPool* pool : pools) pool->pool_.join();
}

void Runtime::report(std::exception_ptr error) {
  std::string text = "unknown error";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& exception) {
    text = exception.what();
  } catch (...) {
  }
  if (on_failure_) {
    on_failure_("task failed: " + text);
  } else {
    std::fprintf(stderr, "task failed: %s\n", text.c_str());
  }
}

boost::asio::awaitable<void> sleep(Duration duration) {
  co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>, void()>(
      [duration](auto handler) {
        auto resume_on = boost::asio::get_associated_executor(handler);
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        clock().schedule_after(duration, [resume_on, shared] {
          boost::asio::post(resume_on, [shared]() mutable { std::move (*shared)(); });
        });
      },
      boost::asio::use_awaitable);
}

}  // namespace tirnel::runtime
