#pragma once
// The two tasks the setup step leaves running towards the cloud service: opening the
// connection early and reporting the usage statistics.

#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "http/client.h"
#include "runtime/clock.h"
#include "shell/app.h"

namespace tirnel::cloud {

inline constexpr std::chrono::seconds stats_report_interval{600};

// One HEAD request to `url` with no headers added; the answer or failure is dropped.
boost::asio::awaitable<void> warm_up_connection(std::shared_ptr<http::Client> http, std::string url);

// Reports the usage statistics every ten minutes, the first time ten minutes after the start.
boost::asio::awaitable<void> report_stats_periodically(shell::App* app);

}  // namespace tirnel::cloud
