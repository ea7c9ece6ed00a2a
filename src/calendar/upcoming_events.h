#pragma once
// The upcoming events of every connected calendar (Google, Microsoft Graph, iCloud over
// CalDAV) in a window around now, merged into one list by start. The providers are asked at
// the same time; one that can't be read is logged and adds nothing, so the list as a whole
// never fails.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "calendar/calendar_event.h"
#include "json/node.h"
#include "shell/app.h"

namespace tirnel::calendar {

// The hours a listing looks ahead at most (14 days), and without a number given.
inline constexpr std::uint32_t kMaxListingHours = 336;
inline constexpr std::uint32_t kDefaultListingHours = 24;

// One listing's instants, read once from the clock: from 30 minutes before now to `hours`
// after it.
struct ListingWindow {
  std::int64_t now = 0;
  std::int64_t start = 0;
  std::int64_t end = 0;
};

ListingWindow listing_window(std::int64_t now, std::optional<std::uint32_t> hours);

// The form-encoded queries of Google's events list and Graph's calendar view, and the body
// of the CalDAV calendar query, for one window.
std::string google_events_query(const ListingWindow& window);
std::string graph_calendar_view_query(const ListingWindow& window);
std::string icloud_report_body(const ListingWindow& window);

// One element of Google's `items` or Graph's `value`; none for an event that is not listed
// (cancelled, all-day, declined by the user, or without a readable start). The user, known
// by `account_email` in any ASCII case, and rooms or other resources are not attendees.
std::optional<CalendarEvent> parse_google_event(const json::Value& event, std::string_view account_email);
std::optional<CalendarEvent> parse_graph_event(const json::Value& event, std::string_view account_email);

// The providers' events in the order Google, Microsoft, iCloud as one list: what is still
// running or began in the window, by start (equal starts keep that order), and an event that
// follows one of the same start and title (ASCII case aside) left out.
std::vector<CalendarEvent> merge_upcoming(std::vector<std::vector<CalendarEvent>> by_provider,
                                          const ListingWindow& window);

// The events of every stored connection, asked over the shared state's client.
boost::asio::awaitable<std::vector<CalendarEvent>> upcoming_events(shell::App& app, std::optional<std::uint32_t> hours);

}  // namespace tirnel::calendar
