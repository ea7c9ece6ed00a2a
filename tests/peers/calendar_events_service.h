#pragma once
// The calendar providers' event listings on a local CloudService: Google Calendar's events
// list ("/calendar/v3/calendars/primary/events"), Graph's calendar view
// ("/v1.0/me/calendarView") and CalDAV calendars that answer a calendar query (REPORT) with
// calendar objects, for the runs that need an iCloud calendar slower than a real server.
// Each checks what a listing sends byte for byte, as the provider's documentation has it:
// the query's keys in order with their encoding, Graph's Prefer header, a bearer token, the
// REPORT's depth and body. A request that fails a check is answered as the provider answers a
// bad one (an error object, 400 or 401) and kept with the reason.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "peers/cloud_service.h"

namespace tirnel::peers {

// The window a listing must name, as UTC texts ("2026-01-01T00:00:00Z").
struct ListingWindowTexts {
  std::string start;
  std::string end;
};

class CalendarEventsService {
 public:
  explicit CalendarEventsService(CloudService& service);

  // Google's `items` and Graph's `value`; both empty at first.
  void set_google_events(nlohmann::json items);
  void set_graph_events(nlohmann::json value);
  // A CalDAV calendar at `path` whose query answer holds these calendar objects (iCalendar
  // texts, escaped into the XML here), at the service's base_address() + path.
  void set_caldav_calendar(const std::string& path, std::vector<std::string> objects);

  // The window every query and REPORT must name; without one any UTC time of the right form
  // is taken.
  void expect_window(ListingWindowTexts window);

  // Each listing is answered this long (real time) after it was read.
  void set_delay(std::chrono::milliseconds delay);
  // Holds every listing's answer until `count` listings have come (at most 10 s of real
  // time): listings asked one after another, each waiting for the answer before, never get
  // there in time.
  void gather(std::size_t count);
  // Whether every listing so far was answered with its gathering complete.
  bool gathered() const;

  // Why each refused request was refused, in order.
  std::vector<std::string> refusals() const;

 private:
  ServiceAnswer google(const CloudRequest& request);
  ServiceAnswer graph(const CloudRequest& request);
  ServiceAnswer caldav(const CloudRequest& request);
  // The reason to refuse a listing whose query is not `before` {start} `between` {end}
  // `after`, the times encoded as a form encodes them, or that carries no bearer token.
  std::optional<std::string> listing_problem(const CloudRequest& request, const std::string& before,
                                             const std::string& between, const std::string& after) const;
  ServiceAnswer refuse(unsigned status, std::string why, nlohmann::json error);
  // Counts the listing in, then waits as told before it is answered.
  ServiceAnswer after_wait(ServiceAnswer answer);

  CloudService& service_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  nlohmann::json google_events_ = nlohmann::json::array();
  nlohmann::json graph_events_ = nlohmann::json::array();
  std::map<std::string, std::vector<std::string>> caldav_calendars_;
  std::optional<ListingWindowTexts> window_;
  std::chrono::milliseconds delay_{0};
  std::size_t gather_ = 0;
  std::size_t waiting_ = 0;
  bool gathered_ = true;
  std::vector<std::string> refusals_;
};

}  // namespace tirnel::peers
