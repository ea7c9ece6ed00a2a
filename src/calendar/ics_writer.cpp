/*
 * Writes one new event as iCalendar text. The content lines are collected whole and are folded and
 * ended with CR LF only in the final loop, so no line misses either step. Typed text is escaped
 * before that, since folding must count the added backslashes. Making the identifier is a separate
 * step, which can fail.
 */
#include "calendar/ics_writer.h"

#include <vector>

#include <fmt/format.h>

#include "calendar/sign_in_codes.h"
#include "calendar/utc_times.h"
#include "runtime/clock.h"
#include "text/characters.h"
#include "text/utf8.h"

namespace tirnel::calendar {
namespace {

constexpr std::size_t kFoldedLineOctets = 75;

std::string ics_date(const date::year_month_day& day) { return date::format("%Y%m%d", date::sys_days(day)); }

// caldav_time takes milliseconds since the epoch, hence the conversion from seconds.
std::string ics_utc(date::sys_seconds at) {
  return caldav_time(std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count());
}

}  // namespace

std::string ics_escape(std::string_view text) {
  // Backslashes go first; done later, this would double the ones added before ";" and ",", and
  // "a;b" would end up with two.
  std::string escaped = text::replace_all(text, "\\", "\\\\");
  escaped = text::replace_all(escaped, ";", "\\;");
  escaped = text::replace_all(escaped, ",", "\\,");
  // Replaced before the bare line feed, which would otherwise leave the carriage return behind.
  escaped = text::replace_all(escaped, "\r\n", "\\n");
  return text::replace_all(escaped, "\n", "\\n");
}

std::string fold_ics_line(std::string_view line) {
  std::string folded;
  std::size_t octets = 0;
  for (std::size_t at = 0; at < line.size();) {
    // A byte that starts no well-formed sequence is passed on alone.
    const std::size_t length = std::max<std::size_t>(text::sequence_length(line, at), 1);
    // Checked before appending: at 74 octets a two-byte character would make 76, so it moves whole
    // to the next line.
    if (octets + length > kFoldedLineOctets) {
      folded += "\r\n ";
      // The leading space counts, leaving 74 octets for text: 80 ASCII letters become a line of 75
      // and a continuation of a space and 5.
      octets = 1;
    }
    folded.append(line.substr(at, length));
    octets += length;
    at += length;
  }
  return folded;
}

std::string build_ics(const settings::NewEvent& event, const EventRange& range, std::string_view uid) {
  const auto now = date::floor<std::chrono::seconds>(runtime::clock().wall_now());
  std::vector<std::string> lines{"BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//Tirnel//Tirnel//EN", "BEGIN:VEVENT",
                                 fmt::format("UID:{}", uid), "DTSTAMP:" + ics_utc(now)};
  if (const auto* timed = std::get_if<TimedRange>(&range)) {
    lines.push_back("DTSTART:" + ics_utc(timed->start));
    lines.push_back("DTEND:" + ics_utc(timed->end));
  } else {
    const auto& all_day = std::get<AllDayRange>(range);
    lines.push_back("DTSTART;VALUE=DATE:" + ics_date(all_day.day));
    // DTEND is exclusive, so an event on one day ends on the date after it.
    lines.push_back("DTEND;VALUE=DATE:" + ics_date(all_day.next_day));
  }
  lines.push_back("SUMMARY:" + ics_escape(event.title));
  if (!event.location.empty()) lines.push_back("LOCATION:" + ics_escape(event.location));
  if (!event.notes.empty()) lines.push_back("DESCRIPTION:" + ics_escape(event.notes));
  lines.push_back("END:VEVENT");
  lines.push_back("END:VCALENDAR");
  std::string text;
  for (const std::string& line : lines) text += fold_ics_line(line) + "\r\n";
  return text;
}

runtime::Result<std::string> new_event_uid() {
  auto drawn = random_bytes(18);
  if (!drawn) return runtime::fail(drawn.take_error());
  return *drawn + "@tirnel";
}

}  // namespace tirnel::calendar
