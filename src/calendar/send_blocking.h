#pragma once
// One request of the shared HTTP client sent from a task on the blocking pool.

#include <memory>

#include <boost/asio/awaitable.hpp>

#include "http/client.h"

namespace tirnel::calendar {

// Not a coroutine itself: a lambda that captures by moving, made inside a coroutine, frees
// what it moved twice with g++ 12.
boost::asio::awaitable<runtime::Result<http::Response>> send_blocking(std::shared_ptr<const http::Client> client,
                                                                      http::Request request);

}  // namespace tirnel::calendar
