#pragma once
// When a NewEvent happens: its day and clock times, given in the PC's local time, as UTC
// instants or as a run of whole days.

#include <chrono>
#include <string_view>
#include <variant>

#include <date/date.h>

#include "runtime/error.h"
#include "settings/new_event.h"

namespace date {
class time_zone;
}

namespace tirnel::calendar {

inline constexpr std::string_view kEventTimeUnusable = "That event's time didn't make sense. Try saying it again.";

struct TimedRange {
  date::sys_seconds start;
  date::sys_seconds end;  // later than `start`

  bool operator==(const TimedRange&) const = default;
};

struct AllDayRange {
  date::year_month_day day;
  date::year_month_day next_day;

  bool operator==(const AllDayRange&) const = default;
};

using EventRange = std::variant<TimedRange, AllDayRange>;

// The event's range with its clock times read in `zone`: a time that the zone passes twice
// (clocks going back) is its first passing; a start the zone skips is refused with
// kEventTimeUnusable, as are an unreadable date or start. An end that is missing, unreadable,
// skipped or not after the start makes the event last one hour.
runtime::Result<EventRange> event_range(const settings::NewEvent& event, const date::time_zone& zone);
// The same in the PC's time zone.
runtime::Result<EventRange> event_range(const settings::NewEvent& event);

}  // namespace tirnel::calendar
