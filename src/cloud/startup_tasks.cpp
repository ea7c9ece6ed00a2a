#include "cloud/startup_tasks.h"

#include "runtime/async_runtime.h"
#include "runtime/log.h"
#include "runtime/tasks.h"

namespace tirnel::cloud {
namespace {

boost::asio::awaitable<void> send_head(std::shared_ptr<http::Client> http, std::string url) {
  return runtime::async_runtime().blocking([http = std::move(http), url = std::move(url)] {
    (void)http->send(http::Request{"HEAD", url, {}, {}});
  });
}

}  // namespace

boost::asio::awaitable<void> warm_up_connection(std::shared_ptr<http::Client> http, std::string url) {
  co_await send_head(std::move(http), std::move(url));
}

boost::asio::awaitable<void> report_stats_periodically(shell::App* app) {
  for (;;) {
    co_await runtime::sleep(stats_report_interval);
    report_stats(*app);
  }
}

void report_stats(shell::App&) { runtime::log("stats: the statistics report is not part of this build"); }

}  // namespace tirnel::cloud
