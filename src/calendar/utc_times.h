#pragma once
// The UTC time texts the calendar services send and answer: written for their queries, read
// from their events. All instants are milliseconds since the Unix epoch.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tirnel::calendar {

// "2025-01-15T13:30:00Z", as Google's and Graph's queries take it; the empty text for an
// instant whose year has no four digits.
std::string utc_text(std::int64_t millis);

// "20250115T133000Z", the form of CalDAV's time ranges; the empty text like utc_text.
std::string caldav_time(std::int64_t millis);

// An RFC 3339 date-time ("2025-01-15T14:30:00.250+01:00", "t" or a blank between date and
// time, "Z" or an offset): Google's event times. A fraction finer than milliseconds is cut.
std::optional<std::int64_t> parse_rfc3339(std::string_view text);

// Graph's "2025-03-01T09:00:00.0000000": what comes before the first "." read as UTC,
// seconds included and nothing after them.
std::optional<std::int64_t> parse_graph_time(std::string_view text);

// An iCalendar date-time "20250115T090000", trailing "Z"s ignored, read as UTC whatever
// zone the property named (expanded CalDAV answers give UTC); none for a date alone.
std::optional<std::int64_t> parse_ics_time(std::string_view value);

}  // namespace tirnel::calendar
