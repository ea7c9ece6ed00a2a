#pragma once
// A job that answers with a Result, run on the application's blocking pool from a task; a
// job that throws fails with the exception's description instead of ending the task.

#include <exception>
#include <string>
#include <type_traits>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "runtime/async_runtime.h"
#include "runtime/error.h"

namespace tirnel::runtime {

namespace detail {

template <class R>
boost::asio::awaitable<R> failing_with_sentence(boost::asio::awaitable<R> running) {
  try {
    co_return co_await std::move(running);
  } catch (const std::exception& error) {
    co_return fail(std::string(error.what()));
  }
}

}  // namespace detail

template <class F>
boost::asio::awaitable<std::invoke_result_t<F>> run_blocking(F job) {
  return detail::failing_with_sentence(async_runtime().blocking(std::move(job)));
}

// The same on a pool of the caller's own.
template <class F>
boost::asio::awaitable<std::invoke_result_t<F>> run_blocking(BlockingPool& pool, F job) {
  return detail::failing_with_sentence(pool.blocking(std::move(job)));
}

}  // namespace tirnel::runtime
