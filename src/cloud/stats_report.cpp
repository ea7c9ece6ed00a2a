#include "cloud/stats_report.h"

#include "cloud/device_id.h"
#include "cloud/sender.h"
#include "json/writer.h"
#include "settings/credentials.h"

namespace tirnel::cloud {

json::Value stats_body(const settings::StatsReport& report, const std::string& device) {
  json::Value days = json::Value::object();
  for (const auto& [day, stats] : report.days) days[day] = json::to_value(stats);
  return {{"device", device},
          {"full", report.full},
          {"totals", {{"words", report.words}, {"dictations", report.dictations}, {"seconds", report.seconds}}},
          {"days", std::move(days)}};
}

boost::asio::awaitable<void> report_stats(state::AppState& state) {
  if (!settings::read_credential("session")) co_return;
  std::optional<settings::StatsReport> report;
  {
    auto usage = state.usage.lock();
    // A record that stands in for an unread file holds only this run's counts, no totals.
    if (state.usage_unread) co_return;
    report = settings::take_stats_report(*usage);
  }
  if (!report) co_return;
  auto sent = co_await send_request(state.http, "POST", "/me/stats", stats_body(*report, device_id()));
  auto usage = state.usage.lock();
  if (!sent) {
    settings::restore_stats_report(*usage, *report);
  } else {
    (void)state::store_usage(state, *usage);
  }
}

}  // namespace tirnel::cloud
