/*
 * Lists the coming events of Google, Microsoft and iCloud calendars as one list in start order.
 * upcoming_events takes the HTTP client from the app and starts the listing on a strand, where one
 * time window is worked out and the three services are asked together. Each service loads its
 * connection, sends its query and turns the answer into CalendarEvent values; a failure it detects
 * is logged and gives an empty or shorter list, so the others still show. merge_upcoming then
 * filters, sorts and removes repeated meetings, using the same window as the queries.
 */
#include "calendar/upcoming_events.h"

#include <algorithm>
#include <tuple>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "calendar/build_settings.h"
#include "calendar/caldav.h"
#include "calendar/connections.h"
#include "calendar/dav_xml.h"
#include "calendar/form_encoding.h"
#include "calendar/icloud_connection.h"
#include "calendar/ics_reader.h"
#include "calendar/join_link.h"
#include "calendar/send_blocking.h"
#include "calendar/token_request.h"
#include "calendar/utc_times.h"
#include "cloud/api_address.h"
#include "runtime/clock.h"
#include "runtime/log.h"
#include "state/app_state.h"
#include "text/characters.h"

namespace tirnel::calendar {
namespace {

using Events = std::vector<CalendarEvent>;

// 30 minutes in milliseconds, the unit of the times in this file.
constexpr std::int64_t kLookBack = 30 * 60 * 1000;
constexpr std::int64_t kHour = 60 * 60 * 1000;

// The member `key` of an object; null when `value` is no object or lacks it.
const json::Value* member(const json::Value& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  const auto found = value.find(key);
  // The pointer leads into `value` itself, so it is good only while that value lives unchanged.
  return found == value.end() ? nullptr : &*found;
}

std::optional<std::string> text_member(const json::Value& value, std::string_view key) {
  const json::Value* found = member(value, key);
  if (found == nullptr || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

bool is_true(const json::Value& value, std::string_view key) {
  const json::Value* found = member(value, key);
  // Only a JSON true counts; the text "true" or the number 1 doesn't.
  return found != nullptr && found->is_boolean() && found->get<bool>();
}

// The elements of the array `key`; none when it is missing or no array.
const json::Value& array_member(const json::Value& value, std::string_view key) {
  // Static, so that the reference handed back for a missing array outlives the call.
  static const json::Value none = json::Value::array();
  const json::Value* found = member(value, key);
  return found != nullptr && found->is_array() ? *found : none;
}

const json::Value& object_member(const json::Value& value, std::string_view key) {
  static const json::Value none = json::Value::object();
  const json::Value* found = member(value, key);
  // Unlike array_member this doesn't check the kind of what it finds. A member that is no object
  // is handed back as it is, and the next lookup in it finds nothing, so chained lookups need no
  // checks between them.
  return found != nullptr ? *found : none;
}

// Only ASCII letters are folded: "Standup" equals "STANDUP", but accented letters must match in
// case.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) { return text::ascii_lower(a) == text::ascii_lower(b); }

std::string account_email(const json::Value& connection) { return text_member(connection, "email").value_or(""); }

// Google's join link: its Meet link, else its first video entry point, else a link found in
// the location and description.
std::optional<std::string> google_join_link(const json::Value& event) {
  if (std::optional<std::string> meet = text_member(event, "hangoutLink")) return meet;
  for (const json::Value& entry : array_member(object_member(event, "conferenceData"), "entryPoints")) {
    if (text_member(entry, "entryPointType") != "video") continue;
    if (std::optional<std::string> uri = text_member(entry, "uri")) return uri;
    // Only the first video entry counts. When it has no address, the search moves on to the
    // event's text instead of a later entry.
    break;
  }
  // The blank between them keeps a link at the end of the location from running into the
  // description's first word.
  return find_join_link(text_member(event, "location").value_or("") + " " +
                        text_member(event, "description").value_or(""));
}

// What the listing of an OAuth provider asks, and where and how its answer holds the events.
struct ProviderListing {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  // The member of the answer's top level that holds the array of events. It is a view, so it must
  // point at text that lasts, as the literals in provider_listing do.
  std::string_view events_key;
  // Turns one element of that array into an event, or gives none for an element to leave out.
  std::optional<CalendarEvent> (*parse)(const json::Value& event, std::string_view account_email);
};

ProviderListing provider_listing(std::string_view provider, const ListingWindow& window) {
  // Every name but "google" gets the Graph listing, so callers must pass only the two OAuth
  // providers.
  if (provider == "google") {
    return {google_api_base() + "/calendar/v3/calendars/primary/events?" + google_events_query(window), {}, "items",
            parse_google_event};
  }
  // The Prefer header makes Graph state its times in UTC. parse_graph_event relies on that: it
  // reads `dateTime` alone and never looks at the time zone given beside it.
  return {graph_base() + "/v1.0/me/calendarView?" + graph_calendar_view_query(window),
          {{"Prefer", R"(outlook.timezone="UTC")"}}, "value", parse_graph_event};
}

void log_failure(std::string_view provider, std::string_view error) {
  runtime::log(fmt::format("calendar: {}: {}", provider, error));
}

boost::asio::awaitable<Events> oauth_events(std::shared_ptr<const http::Client> client, std::string provider,
                                            ListingWindow window) {
  // A service that isn't connected is no failure, so it ends here without the log line that
  // access_token's "not connected" would cause.
  if (!load_connection(provider)) co_return Events{};
  auto token = co_await access_token(client, provider);
  if (!token) {
    log_failure(provider, token.error());
    co_return Events{};
  }
  // Read after the wait for the token, when the connection may be gone; the null then gives a
  // blank address.
  const std::string email = account_email(load_connection(provider).value_or(json::Value()));
  ProviderListing listing = provider_listing(provider, window);
  // The bearer token never travels in the clear.
  if (!cloud::carries_credentials_safely(listing.url)) {
    log_failure(provider, "its address is neither https nor this PC; nothing sent");
    co_return Events{};
  }
  http::Request request;
  request.url = std::move(listing.url);
  request.headers = std::move(listing.headers);
  request.headers.emplace_back("Authorization", "Bearer " + *token);
  auto answer = co_await send_blocking(std::move(client), std::move(request));
  if (!answer) {
    log_failure(provider, answer.error());
    co_return Events{};
  }
  json::Value body;
  // This parse throws, unlike those of the token requests, so that the log can say where the body
  // stopped being JSON.
  try {
    body = json::Value::parse(answer->body);
  } catch (const json::Value::parse_error& error) {
    log_failure(provider, error.what());
    co_return Events{};
  }
  // Whatever the status: an error object (a refused token) simply holds no events.
  Events events;
  for (const json::Value& item : array_member(body, listing.events_key)) {
    // Cancelled, declined, all-day and unreadable events come back as none and are dropped here.
    if (std::optional<CalendarEvent> event = listing.parse(item, email)) events.push_back(std::move(*event));
  }
  co_return events;
}

// The calendars stored with the connection, or those discovered now when none are (not
// stored back).
boost::asio::awaitable<runtime::Result<std::vector<std::string>>> icloud_calendars(
    std::shared_ptr<const http::Client> client, const json::Value& connection, std::string email,
    std::string password) {
  // `listed` points into the caller's connection, which has to stay alive while this coroutine is
  // awaited; icloud_events holds it as a local across the wait.
  const json::Value& listed = array_member(connection, "calendars");
  if (listed.empty()) co_return co_await discover_icloud(std::move(client), std::move(email), std::move(password));
  std::vector<std::string> stored;
  for (const json::Value& address : listed) {
    // Entries that aren't text are skipped. If nothing is left, the result is an empty list:
    // discovery runs only when the stored array itself is missing or empty.
    if (address.is_string()) stored.push_back(address.get<std::string>());
  }
  co_return stored;
}

boost::asio::awaitable<Events> icloud_events(std::shared_ptr<const http::Client> client, ListingWindow window) {
  const std::optional<json::Value> connection = load_connection("icloud");
  if (!connection) co_return Events{};
  const std::string email = account_email(*connection);
  const std::string password = text_member(*connection, "password").value_or("");
  auto calendars = co_await icloud_calendars(client, *connection, email, password);
  if (!calendars) {
    log_failure("icloud", calendars.error());
    co_return Events{};
  }
  Events events;
  // Each calendar is asked in turn, and one that fails is logged and skipped, so the events of the
  // others are kept.
  for (std::string& address : *calendars) {
    CalDavRequest report{"REPORT", std::move(address), "1", icloud_report_body(window)};
    auto answer = co_await caldav_request(client, std::move(report), email, password);
    if (!answer) {
      runtime::log(fmt::format("calendar: an iCloud calendar couldn't be read: {}", answer.error()));
      continue;
    }
    const runtime::Result<DavXml> read = DavXml::read(*answer);
    if (!read) {
      runtime::log(
          fmt::format("calendar: an iCloud calendar couldn't be read: the answer isn't XML ({})", read.error()));
      continue;
    }
    // Well-formed XML may still be some other document, so the root is checked before calendar
    // data is looked for.
    if (!read->root_is(kMultistatus)) {
      runtime::log("calendar: an iCloud calendar couldn't be read: the answer isn't a DAV multistatus");
      continue;
    }
    // Left out, as another namespace's element of the name is no calendar data; said, since
    // the events it may hold are missing from the listing.
    if (const std::optional<std::string_view> other = read->other_space({kCalDavNamespace, "calendar-data"})) {
      runtime::log(fmt::format(
          "calendar: an iCloud calendar's answer holds calendar-data in another namespace (\"{}\"), left out", *other));
    }
    // An answer can hold many calendar-data elements, and the text of one can give several events,
    // hence the two loops.
    for (DavXml::Element data : read->elements({kCalDavNamespace, "calendar-data"})) {
      for (CalendarEvent& event : parse_ics_events(read->text(data), email)) events.push_back(std::move(event));
    }
  }
  co_return events;
}

boost::asio::awaitable<Events> list_upcoming(std::shared_ptr<const http::Client> client,
                                             std::optional<std::uint32_t> hours) {
  using namespace boost::asio::experimental::awaitable_operators;
  // The clock is read once, so the three queries and the final filter agree on what "now" is.
  const ListingWindow window = listing_window(static_cast<std::int64_t>(runtime::now_millis()), hours);
  // The operator waits for all three and gives their lists in the order written. Failures the
  // services detect come back as lists, not exceptions, so they don't cancel the other requests.
  auto [google, microsoft, icloud] =
      co_await (oauth_events(client, "google", window) && oauth_events(client, "microsoft", window) &&
                icloud_events(client, window));
  // The order of the lists matters: for a meeting found in two of them, merge_upcoming keeps the
  // copy from the earlier list.
  co_return merge_upcoming({std::move(google), std::move(microsoft), std::move(icloud)}, window);
}

// The three services are asked together on a strand: the group that waits for them shares the
// caller's cancellation slot with each request it starts, and on a pool of several threads a
// request finishing at once on another thread raced the group still setting that slot up. The
// requests' own waits run on the pool for blocking work, so the strand holds none of them up.
boost::asio::awaitable<Events> list_upcoming_on_a_strand(std::shared_ptr<const http::Client> client,
                                                         std::optional<std::uint32_t> hours) {
  // The strand is built on the caller's executor, so the listing runs on the same threads as the
  // caller, one step at a time.
  auto strand = boost::asio::make_strand(co_await boost::asio::this_coro::executor);
  co_return co_await boost::asio::co_spawn(strand, list_upcoming(std::move(client), hours), boost::asio::use_awaitable);
}

}  // namespace

ListingWindow listing_window(std::int64_t now, std::optional<std::uint32_t> hours) {
  // A missing number of hours takes the default, and a larger one than the maximum is cut to it.
  // The 64-bit type keeps the product with kHour from overflowing.
  const std::int64_t ahead = std::min(hours.value_or(kDefaultListingHours), kMaxListingHours);
  // With 2 hours left after the cap and now at 10:00, the window runs from 09:30 to 12:00.
  return {now, now - kLookBack, now + ahead * kHour};
}

std::string google_events_query(const ListingWindow& window) {
  // singleEvents turns a recurring event into its separate occurrences, and Google accepts the
  // order by startTime only with it. In that order the cap of 50 keeps the earliest events.
  return form_encode({{"timeMin", utc_text(window.start)},
                      {"timeMax", utc_text(window.end)},
                      {"singleEvents", "true"},
                      {"orderBy", "startTime"},
                      {"maxResults", "50"}});
}

std::string graph_calendar_view_query(const ListingWindow& window) {
  // $select limits the answer to the members named, so each member parse_graph_event reads must be
  // listed here; one left out would look missing from every event. The calendar view itself
  // already gives the occurrences of a recurring event.
  return form_encode({{"startDateTime", utc_text(window.start)},
                      {"endDateTime", utc_text(window.end)},
                      {"$select", "id,subject,start,end,attendees,onlineMeeting,location,isCancelled,isAllDay,responseStatus"},
                      {"$orderby", "start/dateTime"},
                      {"$top", "50"}});
}

std::string icloud_report_body(const ListingWindow& window) {
  // Both times are used twice: the time-range picks the events that touch the window, and expand
  // makes the server replace a recurring event by its occurrences within it. Without expand the
  // answer would hold the recurrence rule and not the single dates.
  return fmt::format(
      R"(<c:calendar-query xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:caldav"><d:prop><c:calendar-data>)"
      R"(<c:expand start="{0}" end="{1}"/></c:calendar-data></d:prop><c:filter><c:comp-filter name="VCALENDAR">)"
      R"(<c:comp-filter name="VEVENT"><c:time-range start="{0}" end="{1}"/></c:comp-filter></c:comp-filter>)"
      R"(</c:filter></c:calendar-query>)",
      caldav_time(window.start), caldav_time(window.end));
}

std::optional<CalendarEvent> parse_google_event(const json::Value& event, std::string_view account_email) {
  // A missing status compares unequal to the text, so such an event is kept.
  if (text_member(event, "status") == "cancelled") return std::nullopt;
  // All-day events carry a date alone and so no start to read.
  const std::optional<std::int64_t> start =
      parse_rfc3339(text_member(object_member(event, "start"), "dateTime").value_or(""));
  if (!start) return std::nullopt;
  const json::Value& attendees = array_member(event, "attendees");
  // Only the account's own answer matters here; another guest's refusal leaves the event in the
  // list.
  for (const json::Value& attendee : attendees) {
    if (is_true(attendee, "self") && text_member(attendee, "responseStatus") == "declined") return std::nullopt;
  }
  // An end that is missing or unreadable becomes the start, which gives an event of no length
  // instead of dropping it.
  CalendarEvent parsed{.provider = "google",
                       .id = text_member(event, "id").value_or(""),
                       .title = text_member(event, "summary").value_or("Untitled event"),
                       .start = *start,
                       .end = parse_rfc3339(text_member(object_member(event, "end"), "dateTime").value_or(""))
                                  .value_or(*start),
                       .join_url = google_join_link(event)};
  for (const json::Value& attendee : attendees) {
    if (is_true(attendee, "self") || is_true(attendee, "resource")) continue;
    Attendee person{text_member(attendee, "displayName").value_or(""), text_member(attendee, "email").value_or("")};
    // The account is also left out by its address, in case its entry isn't marked as self. With a
    // blank account address, this drops the attendees that have no address.
    if (!equal_ignoring_ascii_case(person.email, account_email)) parsed.attendees.push_back(std::move(person));
  }
  return parsed;
}

std::optional<CalendarEvent> parse_graph_event(const json::Value& event, std::string_view account_email) {
  // Graph marks all-day events with a flag, so they are turned away here and not by a missing
  // start as in Google's answer.
  if (is_true(event, "isCancelled") || is_true(event, "isAllDay") ||
      text_member(object_member(event, "responseStatus"), "response") == "declined") {
    return std::nullopt;
  }
  const std::optional<std::int64_t> start =
      parse_graph_time(text_member(object_member(event, "start"), "dateTime").value_or(""));
  if (!start) return std::nullopt;
  std::optional<std::string> join_url = text_member(object_member(event, "onlineMeeting"), "joinUrl");
  // The text search covers only the location's name, and runs only for an event without a joinUrl.
  if (!join_url) join_url = find_join_link(text_member(object_member(event, "location"), "displayName").value_or(""));
  CalendarEvent parsed{.provider = "microsoft",
                       .id = text_member(event, "id").value_or(""),
                       .title = text_member(event, "subject").value_or("Untitled event"),
                       .start = *start,
                       .end = parse_graph_time(text_member(object_member(event, "end"), "dateTime").value_or(""))
                                  .value_or(*start),
                       .join_url = std::move(join_url)};
  for (const json::Value& attendee : array_member(event, "attendees")) {
    // Rooms and equipment are invited as attendees too, but are no people to show.
    if (text_member(attendee, "type") == "resource") continue;
    // Graph nests name and address one level down; an attendee without that object gets two blank
    // texts.
    const json::Value& address = object_member(attendee, "emailAddress");
    Attendee person{text_member(address, "name").value_or(""), text_member(address, "address").value_or("")};
    if (!equal_ignoring_ascii_case(person.email, account_email)) parsed.attendees.push_back(std::move(person));
  }
  return parsed;
}

std::vector<CalendarEvent> merge_upcoming(std::vector<std::vector<CalendarEvent>> by_provider,
                                          const ListingWindow& window) {
  Events events;
  for (Events& provider_events : by_provider) {
    for (CalendarEvent& event : provider_events) {
      // An event that ended a moment ago still shows while it began within the look-back.
      if (event.end > window.now || event.start > window.start) events.push_back(std::move(event));
    }
  }
  // The sort must be stable: events with the same start keep the order of their lists, which
  // decides the copy that survives below.
  std::stable_sort(events.begin(), events.end(),
                   [](const CalendarEvent& a, const CalendarEvent& b) { return a.start < b.start; });
  Events merged;
  for (CalendarEvent& event : events) {
    // The same meeting in two calendars: only neighbours in start order are compared.
    if (!merged.empty() && merged.back().start == event.start && equal_ignoring_ascii_case(merged.back().title, event.title)) {
      continue;
    }
    merged.push_back(std::move(event));
  }
  return merged;
}

boost::asio::awaitable<std::vector<CalendarEvent>> upcoming_events(shell::App& app, std::optional<std::uint32_t> hours) {
  // This is an ordinary function, so `app` is used before it returns and isn't kept by the
  // coroutine, which holds only a share of the client.
  std::shared_ptr<const http::Client> client = app.state<state::AppState>()->http;
  return list_upcoming_on_a_strand(std::move(client), hours);
}

}  // namespace tirnel::calendar
