#pragma once
// The iCalendar text (RFC 5545) of one new event, as iCloud takes it by PUT and as the PC's
// calendar application opens it from a file.

#include <string>
#include <string_view>

#include "calendar/event_range.h"
#include "settings/new_event.h"

namespace tirnel::calendar {

// One VCALENDAR with one VEVENT stamped with the process clock's time; LOCATION and
// DESCRIPTION only when the event has them. Lines are folded and end in CR LF.
std::string build_ics(const settings::NewEvent& event, const EventRange& range, std::string_view uid);

// A TEXT value: backslash, ";" and "," escaped, line breaks (CR LF or LF) as "\n".
std::string ics_escape(std::string_view text);

// `line` cut before any character that would take a physical line past 75 octets, each
// continuation starting with one space; a UTF-8 character is never split.
std::string fold_ics_line(std::string_view line);

// An identifier for a new event: 18 random bytes as base64url and "@tirnel".
runtime::Result<std::string> new_event_uid();

}  // namespace tirnel::calendar
