#include "cloud/startup_tasks.h"

#include "cloud/stats_report.h"
#include "runtime/async_runtime.h"
#include "runtime/tasks.h"
#include "state/app_state.h"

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
    if (std::shared_ptr<state::AppState> state = app->state<state::AppState>()) co_await report_stats(*state);
  }
}

}  // namespace tirnel::cloud
