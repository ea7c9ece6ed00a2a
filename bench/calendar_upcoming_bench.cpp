// calendar_upcoming through the program's dispatcher with Google, Microsoft and an iCloud
// calendar connected, each answered by its local peer (one TLS server) 200 ms after the
// request: the providers are asked at the same time, so a listing takes one answer's wait and
// not three. 50 events from each OAuth provider and 10 from the calendar.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include <fmt/format.h>

#include "calendar/calendar_fixture.h"
#include "calendar/connections.h"
#include "http/client.h"
#include "peers/calendar_events_service.h"
#include "peers/cloud_service.h"
#include "peers/oauth_service.h"
#include "platform/credentials.h"
#include "platform_fake/fake_credential_store.h"
#include "support/command_app.h"

namespace {

using namespace tirnel;
using nlohmann::json;

constexpr auto answer_delay = std::chrono::milliseconds(200);
constexpr int kListings = 20;

// `count` events a minute apart from an hour from now, in each provider's form.
json google_events(int count) {
  json items = json::array();
  for (int i = 0; i < count; ++i) {
    items.push_back({{"id", fmt::format("g{}", i)},
                     {"summary", fmt::format("Google {}", i)},
                     {"start", {{"dateTime", fmt::format("2030-01-01T10:{:02}:00Z", i)}}},
                     {"end", {{"dateTime", fmt::format("2030-01-01T11:{:02}:00Z", i)}}},
                     {"attendees", {{{"email", "ann@example.com"}, {"displayName", "Ann"}}}},
                     {"hangoutLink", "https://meet.google.com/abc-defg-hij"}});
  }
  return items;
}

json graph_events(int count) {
  json value = json::array();
  for (int i = 0; i < count; ++i) {
    value.push_back({{"id", fmt::format("m{}", i)},
                     {"subject", fmt::format("Microsoft {}", i)},
                     {"start", {{"dateTime", fmt::format("2030-01-01T10:{:02}:30.0000000", i)}}},
                     {"end", {{"dateTime", fmt::format("2030-01-01T11:{:02}:30.0000000", i)}}},
                     {"attendees", {{{"type", "required"}, {"emailAddress", {{"name", "Lee"}, {"address", "lee@example.com"}}}}}},
                     {"onlineMeeting", {{"joinUrl", "https://teams.microsoft.com/l/meetup-join/19"}}}});
  }
  return value;
}

std::vector<std::string> calendar_objects(int count) {
  std::vector<std::string> objects;
  for (int i = 0; i < count; ++i) {
    objects.push_back(fmt::format(
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:i{0}\r\nDTSTART:20300101T10{0:02}45Z\r\n"
        "DTEND:20300101T11{0:02}45Z\r\nSUMMARY:iCloud {0}\r\nATTENDEE;CN=Kim:mailto:kim@example.com\r\n"
        "DESCRIPTION:https://zoom.us/j/1{0}\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n",
        i));
  }
  return objects;
}

void BM_CalendarUpcomingWithSlowProviders(benchmark::State& state) {
  platform_fake::FakeCredentialStore store;
  platform::ScopedCredentialStore installed(store);
  peers::CloudService peer(peers::CloudService::Transport::tls);
  peers::OAuthService oauth(peer);
  peers::CalendarEventsService events(peer);
  events.set_google_events(google_events(50));
  events.set_graph_events(graph_events(50));
  events.set_caldav_calendar("/dana/work/", calendar_objects(10));
  events.set_delay(answer_delay);
  calendar::ScopedEnvironment sign_in(calendar::sign_in_settings(oauth));
  calendar::ScopedEnvironment icloud_root("TIRNEL_ICLOUD_ROOT", peer.base_address());
  for (const char* provider : {"google", "microsoft"}) {
    (void)calendar::save_connection(provider, {{"email", "dana@example.com"}, {"refresh_token", "bench-refresh"}});
  }
  (void)calendar::save_connection("icloud", {{"calendars", {peer.base_address() + "/dana/work/"}},
                                             {"email", "dana@example.com"},
                                             {"password", "abcd-efgh-ijkl-mnop"}});
  tirnel::testing::CommandApp app(false);
  app.register_state(false, *http::Client::create({.trusted_certificates = peer.certificate()}));
  // The first listing also fetches the access tokens and opens the connections.
  (void)app.call("calendar_upcoming", {{"hours", 336}});
  std::vector<double> millis;
  std::size_t listed = 0;
  for (auto _ : state) {
    for (int i = 0; i < kListings; ++i) {
      const auto start = std::chrono::steady_clock::now();
      auto answer = app.call("calendar_upcoming", {{"hours", 336}});
      millis.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      if (!answer || !answer->resolved) state.SkipWithError("calendar_upcoming gave no list");
      listed = answer ? answer->value.size() : 0;
    }
  }
  std::sort(millis.begin(), millis.end());
  state.counters["p50_ms"] = millis[millis.size() / 2];
  state.counters["max_ms"] = millis.back();
  state.counters["events"] = static_cast<double>(listed);
  state.counters["refused"] = static_cast<double>(events.refusals().size());
}
BENCHMARK(BM_CalendarUpcomingWithSlowProviders)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
