#pragma once
// The usage statistics report: the counters of usage.json sent to the cloud service, every
// stored day the first time and after that only the days that changed.

#include <boost/asio/awaitable.hpp>

#include "settings/usage.h"
#include "state/app_state.h"

namespace tirnel::cloud {

// The body of "/me/stats" for a report taken from usage.
json::Value stats_body(const settings::StatsReport& report, const std::string& device);

// Sends what changed when a session is stored; a failure puts the report back for the next
// one, a success writes usage.json. Silent in every case.
boost::asio::awaitable<void> report_stats(state::AppState& state);

}  // namespace tirnel::cloud
