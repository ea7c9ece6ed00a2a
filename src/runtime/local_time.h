#pragma once
// The PC's local time: its time zone and the local date of a moment.

#include <optional>
#include <string>

#include "runtime/clock.h"

namespace date {
class time_zone;
}

namespace tirnel::runtime {

// The PC's time zone: the TZ variable when it names a zone, else the system's, else UTC.
const date::time_zone& local_zone();

// The IANA name of the PC's time zone (the TZ variable's when it names a zone, else the
// system's); none when neither can be determined.
std::optional<std::string> local_zone_name();

// The local date of `at` as "%Y-%m-%d", the form of usage day keys.
std::string local_date(WallTime at);

// The local time of `at` to the minute, in a date::format pattern such as "%Y-%m-%dT%H:%M";
// "%A" gives the English name of the weekday.
std::string format_local_minute(WallTime at, const char* pattern);

}  // namespace tirnel::runtime
