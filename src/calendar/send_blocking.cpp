#include "calendar/send_blocking.h"

#include "runtime/async_runtime.h"

namespace tirnel::calendar {

boost::asio::awaitable<runtime::Result<http::Response>> send_blocking(std::shared_ptr<const http::Client> client,
                                                                      http::Request request) {
  return runtime::async_runtime().blocking(
      [client = std::move(client), request = std::move(request)] { return client->send(request); });
}

}  // namespace tirnel::calendar
