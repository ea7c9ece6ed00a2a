/*
 * Turns an event's date and clock texts into two UTC instants or two calendar days. The date is
 * parsed first; without a start the result is a whole day, otherwise local_instant maps each clock
 * text on that date through the zone's rules. A bad date or start fails the call, while a bad end
 * is replaced.
 */
#include "calendar/event_range.h"

#include <optional>
#include <sstream>

#include <date/tz.h>

#include "runtime/local_time.h"

namespace tirnel::calendar {
namespace {

// The whole of `text` read with `pattern`; none when it doesn't fit or something is left over.
template <class Value>
std::optional<Value> parse_whole(std::string_view text, const char* pattern) {
  std::istringstream in{std::string(text)};
  Value value{};
  in >> date::parse(pattern, value);
  // fail is tested before peek, which can itself set the fail bit at the end of the text.
  // Leftovers count as a misfit: 09:30pm reads as 09:30 and then finds pm.
  if (in.fail() || in.peek() != std::char_traits<char>::eof()) return std::nullopt;
  return value;
}

std::optional<date::sys_seconds> local_instant(date::local_days day, std::string_view clock, const date::time_zone& zone) {
  const std::optional<std::chrono::minutes> time = parse_whole<std::chrono::minutes>(clock, "%H:%M");
  if (!time || *time < std::chrono::minutes(0) || *time >= std::chrono::hours(24)) return std::nullopt;
  const date::local_seconds local = day + *time;
  const date::local_info info = zone.get_info(local);
  switch (info.result) {
    case date::local_info::unique:
      // An offset is local time minus UTC, so it is subtracted: 09:30 at +02:00 is 07:30 UTC.
      return date::sys_seconds(local.time_since_epoch() - info.first.offset);
    case date::local_info::ambiguous:  // the first passing is the earlier instant
      // When 02:30 passes first at +02:00 and again at +01:00, the candidates are 00:30 and 01:30
      // UTC, and 00:30 is taken.
      return std::min(date::sys_seconds(local.time_since_epoch() - info.first.offset),
                      date::sys_seconds(local.time_since_epoch() - info.second.offset));
    default:
      return std::nullopt;
  }
}

}  // namespace

runtime::Result<EventRange> event_range(const settings::NewEvent& event, const date::time_zone& zone) {
  const auto unusable = [] { return runtime::fail(std::string(kEventTimeUnusable)); };
  const std::optional<date::local_days> day = parse_whole<date::local_days>(event.date, "%Y-%m-%d");
  if (!day) return unusable();
  if (!event.start) {
    // Adding to a day count carries into the next month or year: 31 January gives 1 February.
    const date::year_month_day next_day{*day + date::days(1)};
    if (!next_day.ok()) return unusable();
    return EventRange(AllDayRange{date::year_month_day(*day), next_day});
  }
  const std::optional<date::sys_seconds> start = local_instant(*day, *event.start, zone);
  if (!start) return unusable();
  std::optional<date::sys_seconds> end = event.end ? local_instant(*day, *event.end, zone) : std::nullopt;
  // Both clock times are read on the same day, so 23:00 to 00:30 has its end before its start and
  // becomes 23:00 to 00:00.
  if (!end || *end <= *start) end = *start + std::chrono::hours(1);
  return EventRange(TimedRange{*start, *end});
}

runtime::Result<EventRange> event_range(const settings::NewEvent& event) {
  return event_range(event, runtime::local_zone());
}

}  // namespace tirnel::calendar
