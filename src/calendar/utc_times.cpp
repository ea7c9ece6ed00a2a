#include "calendar/utc_times.h"

#include <chrono>

#include <date/date.h>
#include <fmt/format.h>

namespace tirnel::calendar {
namespace {

using Millis = std::chrono::milliseconds;
using date::sys_days;

// The instants whose year fits the four digits of both patterns.
constexpr std::int64_t first_writable = -62167219200000;  // 0000-01-01T00:00:00Z
constexpr std::int64_t past_writable = 253402300800000;   // 10000-01-01T00:00:00Z

std::optional<std::string> formatted(std::int64_t millis, const char* pattern) {
  if (millis < first_writable || millis >= past_writable) return std::nullopt;
  const date::sys_time<std::chrono::seconds> at =
      date::floor<std::chrono::seconds>(date::sys_time<Millis>(Millis(millis)));
  return date::format(pattern, at);
}

// Reads `count` decimal digits at `at`; none when any is not a digit.
std::optional<int> digits(std::string_view text, std::size_t at, std::size_t count) {
  if (at + count > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

struct CivilTime {
  int year, month, day, hour, minute, second;
};

// The UTC instant of a calendar date and time of day, when each field is in its range (a
// second of 60, a leap second, runs on into the next minute).
std::optional<std::int64_t> utc_millis(const CivilTime& t) {
  const date::year_month_day day{date::year(t.year), date::month(static_cast<unsigned>(t.month)),
                                 date::day(static_cast<unsigned>(t.day))};
  if (!day.ok() || t.hour > 23 || t.minute > 59 || t.second > 60) return std::nullopt;
  const auto at = sys_days(day) + std::chrono::hours(t.hour) + std::chrono::minutes(t.minute) +
                  std::chrono::seconds(t.second);
  return std::chrono::duration_cast<Millis>(at.time_since_epoch()).count();
}

// "YYYY?MM?DD" with `separator` between the fields ('\0' for none), from the text's start.
std::optional<CivilTime> read_date(std::string_view text, char separator) {
  const std::size_t step = separator == '\0' ? 0 : 1;
  const std::optional<int> year = digits(text, 0, 4);
  const std::optional<int> month = digits(text, 4 + step, 2);
  const std::optional<int> day = digits(text, 6 + 2 * step, 2);
  if (!year || !month || !day) return std::nullopt;
  if (step == 1 && (text[4] != separator || text[7] != separator)) return std::nullopt;
  return CivilTime{*year, *month, *day, 0, 0, 0};
}

// "HH?MM?SS" at `at`, with `separator` as read_date.
bool read_time_of_day(std::string_view text, std::size_t at, char separator, CivilTime& into) {
  const std::size_t step = separator == '\0' ? 0 : 1;
  const std::optional<int> hour = digits(text, at, 2);
  const std::optional<int> minute = digits(text, at + 2 + step, 2);
  const std::optional<int> second = digits(text, at + 4 + 2 * step, 2);
  if (!hour || !minute || !second) return false;
  if (step == 1 && (text[at + 2] != separator || text[at + 5] != separator)) return false;
  into.hour = *hour;
  into.minute = *minute;
  into.second = *second;
  return true;
}

// "YYYY-MM-DDTHH:MM:SS", the part Google and Graph share; `separators` the letters allowed
// between date and time.
std::optional<CivilTime> read_extended(std::string_view text, std::string_view separators) {
  std::optional<CivilTime> time = read_date(text, '-');
  if (!time || text.size() < 19 || separators.find(text[10]) == std::string_view::npos) return std::nullopt;
  if (!read_time_of_day(text, 11, ':', *time)) return std::nullopt;
  return time;
}

}  // namespace

std::string utc_text(std::int64_t millis) { return formatted(millis, "%Y-%m-%dT%H:%M:%SZ").value_or(""); }

std::string caldav_time(std::int64_t millis) { return formatted(millis, "%Y%m%dT%H%M%SZ").value_or(""); }

std::optional<std::int64_t> parse_rfc3339(std::string_view text) {
  const std::optional<CivilTime> time = read_extended(text, "Tt ");
  if (!time) return std::nullopt;
  std::size_t at = 19;
  std::int64_t fraction = 0;
  if (at < text.size() && text[at] == '.') {
    const std::size_t first = ++at;
    for (int scale = 100; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, scale /= 10) {
      fraction += (text[at] - '0') * scale;
    }
    if (at == first) return std::nullopt;
  }
  std::int64_t offset_minutes = 0;
  const std::string_view zone = text.substr(at);
  if (zone != "Z" && zone != "z") {
    const std::optional<int> hours = digits(zone, 1, 2);
    const std::optional<int> minutes = digits(zone, 4, 2);
    if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':' || !hours || !minutes ||
        *hours > 23 || *minutes > 59) {
      return std::nullopt;
    }
    offset_minutes = (zone[0] == '-' ? -1 : 1) * (*hours * 60 + *minutes);
  }
  const std::optional<std::int64_t> local = utc_millis(*time);
  if (!local) return std::nullopt;
  return *local + fraction - offset_minutes * 60000;
}

std::optional<std::int64_t> parse_graph_time(std::string_view text) {
  const std::string_view whole_seconds = text.substr(0, text.find('.'));
  if (whole_seconds.size() != 19) return std::nullopt;
  const std::optional<CivilTime> time = read_extended(whole_seconds, "T");
  if (!time) return std::nullopt;
  return utc_millis(*time);
}

std::optional<std::int64_t> parse_ics_time(std::string_view value) {
  while (value.ends_with('Z')) value.remove_suffix(1);
  std::optional<CivilTime> time = read_date(value, '\0');
  if (!time || value.size() != 15 || value[8] != 'T' || !read_time_of_day(value, 9, '\0', *time)) return std::nullopt;
  return utc_millis(*time);
}

}  // namespace tirnel::calendar
