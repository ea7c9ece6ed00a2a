#pragma once
// Runs a task of the program's asynchronous runtime to its end and hands back its result,
// for tests that call an asynchronous function directly.

#include <future>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "runtime/async_runtime.h"

namespace tirnel::testing {

template <class T>
T run_task(boost::asio::awaitable<T> task) {
  std::promise<T> done;
  std::future<T> result = done.get_future();
  boost::asio::co_spawn(
      runtime::async_runtime().executor(),
      [](boost::asio::awaitable<T> task, std::promise<T> done) -> boost::asio::awaitable<void> {
        if constexpr (std::is_void_v<T>) {
          co_await std::move(task);
          done.set_value();
        } else {
          done.set_value(co_await std::move(task));
        }
      }(std::move(task), std::move(done)),
      boost::asio::detached);
  return result.get();
}

}  // namespace tirnel::testing
