#pragma once
// Reading the events of iCalendar text, as a CalDAV server answers a calendar query with its
// recurrences expanded: every occurrence a VEVENT of its own, its times in UTC.

#include <string_view>
#include <vector>

#include "calendar/calendar_event.h"

namespace tirnel::calendar {

// The timed events of `text` (entities already decoded) in the order they end, as iCloud
// events. The user, recognised by `own_address` (any ASCII case), is left out of the
// attendees, and an event the user declined is left out altogether; so are events without a
// readable start (all-day ones). Never fails: what can't be read is left out.
std::vector<CalendarEvent> parse_ics_events(std::string_view text, std::string_view own_address);

}  // namespace tirnel::calendar
