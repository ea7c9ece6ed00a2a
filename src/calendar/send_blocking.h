#pragma once
// The requests to the calendar services, each within the same limits, sent from a task on
// the blocking pool.

#include <memory>

#include <boost/asio/awaitable.hpp>

#include "http/client.h"

namespace tirnel::calendar {

// `request` with the limits of every calendar request: the whole exchange within 20 seconds
// on the process clock, and an answer no larger than the cloud client takes.
http::Request bounded(http::Request request);

// Sends `request`, bounded, on the blocking pool and collects the answer.
boost::asio::awaitable<runtime::Result<http::Response>> send_blocking(std::shared_ptr<const http::Client> client,
                                                                      http::Request request);

}  // namespace tirnel::calendar
