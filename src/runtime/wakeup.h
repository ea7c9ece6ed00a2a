#pragma once
// One task's wait for news from anywhere: notify() from any thread resumes the task waiting
// in wait(), on the task's own executor, or makes its next wait return at once. For a task
// that waits on several sources, each of which notifies when it has something.

#include <functional>
#include <mutex>
#include <utility>

#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "runtime/resume_later.h"

namespace tirnel::runtime {

class Wakeup {
 public:
  void notify() {
    std::function<void()> resume;
    {
      std::lock_guard lock(mutex_);
      if (!resume_) {
        notified_ = true;
        return;
      }
      resume = std::exchange(resume_, nullptr);
    }
    resume();
  }

  boost::asio::awaitable<void> wait() {
    return boost::asio::async_initiate<const boost::asio::use_awaitable_t<>, void()>(
        [this](auto handler) {
          auto resume = resume_later(std::move(handler));
          std::unique_lock lock(mutex_);
          if (std::exchange(notified_, false)) {
            lock.unlock();
            resume();
          } else {
            resume_ = std::move(resume);
          }
        },
        boost::asio::use_awaitable);
  }

 private:
  std::mutex mutex_;
  bool notified_ = false;
  std::function<void()> resume_;
};

}  // namespace tirnel::runtime
