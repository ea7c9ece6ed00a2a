// A new event's local day and clock times as UTC instants across the clock changes of real
// time zones, and its iCalendar text.

#include <gtest/gtest.h>

#include <date/tz.h>

#include "calendar/event_range.h"
#include "calendar/ics_writer.h"
#include "runtime/virtual_clock.h"

namespace tirnel::calendar {
namespace {

using namespace std::chrono_literals;
using settings::NewEvent;

// Reads an instant in the form 2025-06-02T07:30:00Z. EXPECT is used because ASSERT can only return
// from a void function, so a text that doesn't parse marks the test as failed and the call still
// returns a value.
date::sys_seconds utc(const char* text) {
  std::istringstream in(text);
  date::sys_seconds at{};
  in >> date::parse("%Y-%m-%dT%H:%M:%SZ", at);
  EXPECT_FALSE(in.fail()) << text;
  return at;
}

// Leaving out the end makes event_range fall back to one hour. The start is set in every event
// made here, which is what lets the timed test print *c.event.start unchecked.
NewEvent timed(std::string date, std::string start, std::optional<std::string> end = std::nullopt) {
  return {.title = "Review", .date = std::move(date), .start = std::move(start), .end = std::move(end)};
}

// The event holds local clock times of the zone, while start and end are the UTC instants expected
// for them, in the form utc() reads.
struct TimedCase {
  const char* zone;
  NewEvent event;
  const char* start;
  const char* end;
};

TEST(EventRange, LocalClockTimesBecomeUtcInstantsAcrossTheClockChanges) {
  // Berlin is two hours ahead of UTC in June, so 09:30 becomes 07:30Z, and one hour ahead in
  // January, so 09:00 becomes 08:00Z. On 26 October 02:30 comes twice: the first passing, still
  // two hours ahead, is 00:30Z, and the second would be 01:30Z. New York is four hours behind in
  // July, so an end at 21:00 falls on the next UTC day.
  const TimedCase cases[] = {
      {"Europe/Berlin", timed("2025-06-02", "09:30"), "2025-06-02T07:30:00Z", "2025-06-02T08:30:00Z"},
      {"Europe/Berlin", timed("2025-01-15", "09:00", "10:45"), "2025-01-15T08:00:00Z", "2025-01-15T09:45:00Z"},
      // An end before or at the start, unreadable, or skipped by the zone: one hour.
      {"Europe/Berlin", timed("2025-01-15", "09:00", "08:30"), "2025-01-15T08:00:00Z", "2025-01-15T09:00:00Z"},
      {"Europe/Berlin", timed("2025-01-15", "09:00", "09:00"), "2025-01-15T08:00:00Z", "2025-01-15T09:00:00Z"},
      {"Europe/Berlin", timed("2025-01-15", "09:00", "half past"), "2025-01-15T08:00:00Z", "2025-01-15T09:00:00Z"},
      {"Europe/Berlin", timed("2025-03-30", "01:30", "02:30"), "2025-03-30T00:30:00Z", "2025-03-30T01:30:00Z"},
      // Right after the skipped hour, and the hour that is passed twice: its first passing.
      {"Europe/Berlin", timed("2025-03-30", "03:00"), "2025-03-30T01:00:00Z", "2025-03-30T02:00:00Z"},
      {"Europe/Berlin", timed("2025-10-26", "02:30"), "2025-10-26T00:30:00Z", "2025-10-26T01:30:00Z"},
      {"Europe/Berlin", timed("2025-10-26", "02:00", "02:59"), "2025-10-26T00:00:00Z", "2025-10-26T00:59:00Z"},
      {"America/New_York", timed("2025-07-04", "18:00", "21:00"), "2025-07-04T22:00:00Z", "2025-07-05T01:00:00Z"},
      {"America/New_York", timed("2025-03-09", "03:00"), "2025-03-09T07:00:00Z", "2025-03-09T08:00:00Z"},
      {"America/New_York", timed("2025-11-02", "01:30"), "2025-11-02T05:30:00Z", "2025-11-02T06:30:00Z"},
      {"America/New_York", timed("2025-11-02", "00:30", "01:15"), "2025-11-02T04:30:00Z", "2025-11-02T05:15:00Z"},
  };
  for (const TimedCase& c : cases) {
    const auto range = event_range(c.event, *date::locate_zone(c.zone));
    // Stops here on a refused range, because the comparison below dereferences it.
    ASSERT_TRUE(range) << c.zone << " " << c.event.date << " " << *c.event.start;
    // The expected value is wrapped in an EventRange, so a result of the all-day kind fails too,
    // not only one with wrong instants.
    EXPECT_EQ(*range, EventRange(TimedRange{utc(c.start), utc(c.end)})) << c.zone << " " << c.event.date << " "
                                                                         << *c.event.start;
  }
}

TEST(EventRange, AnEventWithoutAStartRunsFromItsDayToTheNext) {
  // Without a start there is no clock time to convert, and the result holds calendar days instead
  // of instants.
  const NewEvent event{.title = "Holiday", .date = "2025-12-31"};
  const auto range = event_range(event, *date::locate_zone("Europe/Berlin"));
  ASSERT_TRUE(range);
  using namespace date;
  // The second day is the first one after the event, not its last: 31 December ends on 1 January,
  // which also carries the month and the year over.
  EXPECT_EQ(*range, EventRange(AllDayRange{2025_y / December / 31, 2026_y / January / 1}));
}

TEST(EventRange, UnreadableDaysAndStartsAndSkippedStartsAreRefused) {
  // A bad start refuses the whole event, unlike a bad end, which only falls back to one hour. 30
  // February is well formed but no such day exists. Clocks jump from 02:00 to 03:00 on 30 March in
  // Berlin and on 9 March in New York, so 02:30 and 02:15 never occur there.
  const std::pair<const char*, NewEvent> cases[] = {
      {"Europe/Berlin", timed("2025-06-02", "25:00")},
      {"Europe/Berlin", timed("2025-06-02", "9am")},
      {"Europe/Berlin", timed("2025-13-01", "09:00")},
      {"Europe/Berlin", timed("01/02/2025", "09:00")},
      {"Europe/Berlin", timed("2025-02-30", "09:00")},
      {"Europe/Berlin", NewEvent{.date = "tomorrow"}},
      {"Europe/Berlin", timed("2025-03-30", "02:30")},
      {"America/New_York", timed("2025-03-09", "02:15")},
  };
  for (const auto& [zone, event] : cases) {
    const auto range = event_range(event, *date::locate_zone(zone));
    // The event dated "tomorrow" has no start, so the message can't dereference it.
    ASSERT_FALSE(range) << zone << " " << event.date << " " << event.start.value_or("");
    EXPECT_EQ(range.error(), kEventTimeUnusable);
  }
}

class IcsText : public ::testing::Test {
 protected:
  // The clock stands at a fixed instant, which is where DTSTAMP:20250530T081507Z in the expected
  // texts comes from. It is declared before scoped_clock_, which takes it on construction and so
  // must be destroyed first.
  runtime::VirtualClock clock_{utc("2025-05-30T08:15:07Z")};
  runtime::ScopedClock scoped_clock_{clock_};
};

TEST_F(IcsText, ATimedEventIsWrittenWithCrLfEscapedTextsAndFoldedLines) {
  // The title holds each character that needs a backslash: semicolon, comma and the backslash
  // itself. The notes hold a CRLF and letters of two octets, and are long enough to be folded.
  const NewEvent event{.title = "Budget; review, Q3 \\ draft",
                       .date = "2025-06-02",
                       .start = "09:30",
                       .location = "Room 4",
                       .notes = "Bring the figures for the quarterly budget review\r\nand the forecast for the année à venir"};
  const std::string text =
      build_ics(event, TimedRange{utc("2025-06-02T07:30:00Z"), utc("2025-06-02T08:30:00Z")}, "uid-1@tirnel");
  // Folding comes after escaping. "DESCRIPTION:" is 12 octets, the text up to "review" 49, the
  // escaped line break 2 and "and the fore" 12, which makes 75, so the fold falls inside
  // "forecast".
  EXPECT_EQ(text,
            "BEGIN:VCALENDAR\r\n"
            "VERSION:2.0\r\n"
            "PRODID:-//Tirnel//Tirnel//EN\r\n"
            "BEGIN:VEVENT\r\n"
            "UID:uid-1@tirnel\r\n"
            "DTSTAMP:20250530T081507Z\r\n"
            "DTSTART:20250602T073000Z\r\n"
            "DTEND:20250602T083000Z\r\n"
            "SUMMARY:Budget\\; review\\, Q3 \\\\ draft\r\n"
            "LOCATION:Room 4\r\n"
            "DESCRIPTION:Bring the figures for the quarterly budget review\\nand the fore\r\n"
            " cast for the année à venir\r\n"
            "END:VEVENT\r\n"
            "END:VCALENDAR\r\n");
}

TEST_F(IcsText, AnAllDayEventHasDatesAndNoEmptyLocationOrDescription) {
  using namespace date;
  // SUMMARY is written even when the title is empty, whereas an absent location or notes leaves no
  // line at all. DTEND names the day after the event, as the range does.
  const std::string text = build_ics(NewEvent{.date = "2025-12-31"}, AllDayRange{2025_y / December / 31, 2026_y / January / 1},
                                     "uid-2@tirnel");
  EXPECT_EQ(text,
            "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Tirnel//Tirnel//EN\r\nBEGIN:VEVENT\r\nUID:uid-2@tirnel\r\n"
            "DTSTAMP:20250530T081507Z\r\nDTSTART;VALUE=DATE:20251231\r\nDTEND;VALUE=DATE:20260101\r\nSUMMARY:\r\n"
            "END:VEVENT\r\nEND:VCALENDAR\r\n");
}

TEST(IcsEscape, LineBreaksOfEitherKindBecomeBackslashNAndALoneCrStays) {
  // A CRLF has to give one escaped break, not one for each of its two characters.
  EXPECT_EQ(ics_escape("one\r\ntwo\nthree\rfour"), "one\\ntwo\\nthree\rfour");
  // The backslash and the semicolon are each escaped once, giving three backslashes. Escaping the
  // semicolon first and the backslashes in a second pass would double the new one as well and give
  // four.
  EXPECT_EQ(ics_escape("a\\;b"), "a\\\\\\;b");
}

TEST(FoldIcsLine, AMultiByteCharacterThatWouldCrossTheLimitMovesWhole) {
  // The limit counts as fitting: a line is folded only from its 76th octet on.
  const std::string exactly_75(75, 'x');
  EXPECT_EQ(fold_ics_line(exactly_75), exactly_75);
  // 74 octets, then "é" (2 octets) would make 76: it starts the next line.
  EXPECT_EQ(fold_ics_line(std::string(74, 'x') + "éy"), std::string(74, 'x') + "\r\n éy");
  // A continuation counts its leading space: 74 more octets fit after it.
  EXPECT_EQ(fold_ics_line(std::string(75 + 75, 'x')), std::string(75, 'x') + "\r\n " + std::string(74, 'x') + "\r\n x");
}

}  // namespace
}  // namespace tirnel::calendar
