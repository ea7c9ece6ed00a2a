/*
 * Puts the shared limits on a request and runs the client's blocking send on the blocking pool,
 * while the caller awaits the answer.
 */
#include "calendar/send_blocking.h"

#include <chrono>

#include "cloud/sender.h"
#include "runtime/async_runtime.h"

namespace tirnel::calendar {

http::Request bounded(http::Request request) {
  request.total_timeout = std::chrono::seconds(20);
  request.body_limit = cloud::kAnswerLimit;
  return request;
}

boost::asio::awaitable<runtime::Result<http::Response>> send_blocking(std::shared_ptr<const http::Client> client,
                                                                      http::Request request) {
  // The lambda owns the request and a share of the client, so neither depends on the caller's
  // variables.
  return runtime::async_runtime().blocking(
      [client = std::move(client), request = bounded(std::move(request))] { return client->send(request); });
}

}  // namespace tirnel::calendar
