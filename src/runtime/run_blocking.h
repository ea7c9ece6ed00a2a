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

template <class F>
boost::asio::awaitable<std::invoke_result_t<F>> run_blocking(F job) {
  try {
    co_return co_await async_runtime().blocking(std::move(job));
  } catch (const std::exception& error) {
    co_return fail(std::string(error.what()));
  }
}

}  // namespace tirnel::runtime
