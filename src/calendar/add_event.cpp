#include "calendar/add_event.h"

#include <optional>
#include <vector>

#include <fmt/format.h>

#include "calendar/build_settings.h"
#include "calendar/caldav.h"
#include "calendar/connections.h"
#include "calendar/icloud_connection.h"
#include "calendar/ics_writer.h"
#include "calendar/send_blocking.h"
#include "calendar/token_request.h"
#include "cloud/api_address.h"
#include "runtime/log.h"

namespace tirnel::calendar {
namespace {

constexpr std::string_view kCalendarNotReached = "Couldn't reach your calendar.";
constexpr std::string_view kEventNotTaken = "Your calendar didn't take the event. Try again in a moment.";
constexpr std::string_view kICloudPasswordRefused =
    "iCloud didn't accept your app-specific password. Connect it again in Settings.";
constexpr std::string_view kICloudRefused = "iCloud didn't let Tirnel add the event.";
constexpr std::size_t kMostICloudCalendarsTried = 3;

std::string reconnect_sentence(std::string_view provider) {
  return fmt::format("Reconnect {} in Tirnel's Settings so it can add events.",
                     provider == "google" ? "Google Calendar" : "Outlook");
}

std::string text_member(const json::Value& record, const char* name) {
  const auto found = record.find(name);
  return found != record.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::string iso_date(const date::year_month_day& day) { return date::format("%Y-%m-%d", date::sys_days(day)); }

// Graph's local date-time without zone, which the body's "timeZone" then names.
std::string graph_time(const EventRange& range, bool end) {
  if (const auto* timed = std::get_if<TimedRange>(&range)) {
    return date::format("%Y-%m-%dT%H:%M:%S", end ? timed->end : timed->start);
  }
  const auto& all_day = std::get<AllDayRange>(range);
  return iso_date(end ? all_day.next_day : all_day.day) + "T00:00:00";
}

json::Value google_time(const EventRange& range, bool end) {
  if (const auto* timed = std::get_if<TimedRange>(&range)) {
    return {{"dateTime", date::format("%Y-%m-%dT%H:%M:%S+00:00", end ? timed->end : timed->start)}};
  }
  const auto& all_day = std::get<AllDayRange>(range);
  return {{"date", iso_date(end ? all_day.next_day : all_day.day)}};
}

// access_token's short texts name no step the user can take: these do.
std::string token_failure_sentence(std::string error) {
  if (error == "unavailable") return std::string(kCalendarNotBuiltIn);
  if (error == "not connected") return std::string(kConnectToAddEvents);
  return error;
}

boost::asio::awaitable<runtime::Status> post_event(std::shared_ptr<const http::Client> client, std::string provider,
                                                   json::Value body) {
  auto token = co_await access_token(client, provider);
  if (!token) co_return runtime::fail(token_failure_sentence(token.take_error()));
  const std::string url = provider == "google" ? google_api_base() + "/calendar/v3/calendars/primary/events"
                                               : graph_base() + "/v1.0/me/events";
  // The bearer token goes with the request: never over a network in the clear.
  if (!cloud::carries_credentials_safely(url)) {
    runtime::log(fmt::format("calendar: {} events address is neither https nor this PC; nothing sent", provider));
    co_return runtime::fail(std::string(kCalendarNotReached));
  }
  http::Request request;
  request.method = "POST";
  request.url = url;
  request.headers = {{"Authorization", "Bearer " + *token}, {"Content-Type", "application/json"}};
  request.body = body.dump();
  auto answer = co_await send_blocking(std::move(client), std::move(request));
  if (!answer) co_return runtime::fail(std::string(kCalendarNotReached));
  if (answer->status >= 200 && answer->status <= 299) co_return runtime::Status{};
  runtime::log(fmt::format("calendar: {} didn't add the event ({})", provider, answer->status));
  if (answer->status == 401 || answer->status == 403) co_return runtime::fail(reconnect_sentence(provider));
  co_return runtime::fail(std::string(kEventNotTaken));
}

boost::asio::awaitable<runtime::Status> put_to_icloud(std::shared_ptr<const http::Client> client,
                                                      settings::NewEvent event, EventRange range) {
  const std::optional<json::Value> record = load_connection("icloud");
  if (!record || !record->is_object()) co_return runtime::fail(std::string(kConnectToAddEvents));
  const std::string email = text_member(*record, "email");
  const std::string password = text_member(*record, "password");
  std::vector<std::string> calendars;
  if (const auto stored = record->find("calendars"); stored != record->end() && stored->is_array()) {
    for (const json::Value& address : *stored) {
      if (address.is_string()) calendars.push_back(address.get<std::string>());
    }
  }
  if (calendars.empty()) {
    auto discovered = co_await discover_icloud(client, email, password);
    if (!discovered) co_return runtime::fail(discovered.take_error());
    calendars = std::move(*discovered);
  }
  auto uid = new_event_uid();
  if (!uid) co_return runtime::fail(uid.take_error());
  const std::string ics = build_ics(event, range, *uid);
  for (std::size_t tried = 0; tried < calendars.size() && tried < kMostICloudCalendarsTried; ++tried) {
    std::string address = calendars[tried];
    while (address.ends_with('/')) address.pop_back();
    auto status = co_await caldav_put(client, fmt::format("{}/{}.ics", address, *uid), ics, email, password);
    if (!status) co_return runtime::fail(status.take_error());
    if (*status >= 200 && *status <= 299) co_return runtime::Status{};
    runtime::log(fmt::format("calendar: iCloud didn't take the event ({})", *status));
    if (*status == 401) co_return runtime::fail(std::string(kICloudPasswordRefused));
  }
  co_return runtime::fail(std::string(kICloudRefused));
}

}  // namespace

runtime::Result<std::string> write_access_notice() {
  for (const char* provider : {"google", "microsoft", "icloud"}) {
    if (!load_connection(provider)) continue;
    if (std::string_view(provider) == "icloud") return std::string(provider);
    // Read again: a connection removed meanwhile is no reason to ask for a new one.
    const std::optional<json::Value> record = load_connection(provider);
    if (!record) return std::string(provider);
    const auto write = record->is_object() ? record->find("write") : record->end();
    if (write != record->end() && write->is_boolean() && write->get<bool>()) return std::string(provider);
    return runtime::fail(reconnect_sentence(provider));
  }
  return runtime::fail(std::string(kConnectToAddEvents));
}

json::Value google_event_body(const settings::NewEvent& event, const EventRange& range) {
  json::Value body{{"summary", event.title}, {"start", google_time(range, false)}, {"end", google_time(range, true)}};
  if (!event.location.empty()) body["location"] = event.location;
  if (!event.notes.empty()) body["description"] = event.notes;
  return body;
}

json::Value graph_event_body(const settings::NewEvent& event, const EventRange& range) {
  json::Value body{{"subject", event.title},
                   {"start", {{"dateTime", graph_time(range, false)}, {"timeZone", "UTC"}}},
                   {"end", {{"dateTime", graph_time(range, true)}, {"timeZone", "UTC"}}},
                   {"isAllDay", std::holds_alternative<AllDayRange>(range)}};
  if (!event.location.empty()) body["location"] = {{"displayName", event.location}};
  if (!event.notes.empty()) body["body"] = {{"contentType", "text"}, {"content", event.notes}};
  return body;
}

boost::asio::awaitable<runtime::Status> add_event(std::shared_ptr<const http::Client> client, settings::NewEvent event) {
  auto provider = write_access_notice();
  if (!provider) co_return runtime::fail(provider.take_error());
  auto range = event_range(event);
  if (!range) co_return runtime::fail(range.take_error());
  if (*provider == "icloud") co_return co_await put_to_icloud(std::move(client), std::move(event), *range);
  json::Value body = *provider == "google" ? google_event_body(event, *range) : graph_event_body(event, *range);
  co_return co_await post_event(std::move(client), std::move(*provider), std::move(body));
}

}  // namespace tirnel::calendar
