// Reading the events of an expanded CalDAV answer's iCalendar text.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calendar/ics_reader.h"

namespace tirnel::calendar {
namespace {

using Lines = std::vector<std::string>;

// Milliseconds since 1970 in UTC: midnight of that day is 1736899200 seconds, and nine hours add
// 32400.
constexpr std::int64_t jan_15_2025_09_00 = 1736931600000;
constexpr std::int64_t hour_ms = 3600000;
// The calendar owner's address. An attendee with it is left out of the attendee list, and a
// refusal by it hides the event.
const std::string own = "dana@example.com";

// A calendar object of the events given as their lines, in CRLF lines as servers send them.
std::string calendar(const std::vector<Lines>& events) {
  std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\n";
  for (const Lines& event : events) {
    text += "BEGIN:VEVENT\r\n";
    // Lines are joined as given, without folding or escaping, so a test can put its own folds and
    // escapes inside one.
    for (const std::string& line : event) text += line + "\r\n";
    text += "END:VEVENT\r\n";
  }
  return text + "END:VCALENDAR\r\n";
}

std::vector<CalendarEvent> read(const Lines& event) { return parse_ics_events(calendar({event}), own); }

TEST(ParseIcsEvents, ReadsATimedEventWithItsPeopleAndLink) {
  const std::vector<CalendarEvent> events = read({
      "UID:weekly-1@example.com",
      "DTSTART:20250115T090000Z",
      "DTEND:20250115T100000Z",
      "SUMMARY:Plan\\, review\\; ship\\nnow",
      "ORGANIZER;CN=Sam:mailto:sam@example.com",
      "ATTENDEE;CN=\"Lee, Ann\";PARTSTAT=ACCEPTED:mailto:ann@example.com",
      "ATTENDEE;PARTSTAT=ACCEPTED:MAILTO:kim@example.com",
      "ATTENDEE;CN=Dana;PARTSTAT=ACCEPTED:mailto:DANA@Example.com",
      "DESCRIPTION:Agenda\\nhttps://zoom.us/j/850123456?pwd=abc\\nthanks",
  });
  ASSERT_EQ(events.size(), 1u);
  const CalendarEvent expected{.provider = "icloud",
                               .id = "weekly-1@example.com",
                               .title = "Plan, review; ship now",
                               .start = jan_15_2025_09_00,
                               .end = jan_15_2025_09_00 + hour_ms,
                               .attendees = {{"Lee, Ann", "ann@example.com"}, {"", "kim@example.com"}},
                               .join_url = "https://zoom.us/j/850123456?pwd=abc"};
  EXPECT_EQ(events[0], expected);
}

TEST(ParseIcsEvents, UnfoldsALinkSplitByFolding) {
  // Folded with CRLF and a blank, with CRLF and a tab, and with a bare line feed.
  for (const char* fold : {"\r\n ", "\r\n\t", "\n "}) {
    // The fold falls within the word "meetup-join". Unfolding has to remove the line break
    // together with the one blank after it, since a blank left behind would cut the link short.
    const std::string text = calendar({{"DTSTART:20250115T090000Z",
                                        std::string("DESCRIPTION:Join: https://teams.microsoft.com/l/meetup-") + fold +
                                            "join/19%3ameeting_abc%40thread.v2/0 or call"}});
    const std::vector<CalendarEvent> events = parse_ics_events(text, own);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].join_url, "https://teams.microsoft.com/l/meetup-join/19%3ameeting_abc%40thread.v2/0");
  }
}

TEST(ParseIcsEvents, FindsTheJoinLinkInTheLinkLinesOnly) {
  struct Case {
    const char* what;
    Lines lines;
    std::optional<std::string> join_url;
  };
  // The closing bracket and full stop after a link aren't part of it. When both description and
  // location hold a link, the description's, which comes first in the text, is taken. A personal
  // room and a Teams link over plain http don't count as join links, nor does any link in a title
  // or comment.
  const Case cases[] = {
      {"punctuation after a link", {"DESCRIPTION:Dial in (or https://zoom.us/j/123). Thanks"}, "https://zoom.us/j/123"},
      {"the URL property", {"URL:https://meet.google.com/abc-defg-hij"}, "https://meet.google.com/abc-defg-hij"},
      {"the location before the description",
       {"DESCRIPTION:https://zoom.us/j/2", "LOCATION:https://acme.webex.com/meet/a"}, "https://zoom.us/j/2"},
      {"travel advisory", {"X-APPLE-TRAVEL-ADVISORY-BEHAVIOR:https://zoom.us/j/7"}, "https://zoom.us/j/7"},
      {"a personal meeting room", {"URL:https://zoom.us/my/alice"}, std::nullopt},
      {"plain-http Teams", {"LOCATION:http://teams.microsoft.com/l/meetup-join/19"}, std::nullopt},
      {"a link in the title", {"SUMMARY:https://zoom.us/j/3"}, std::nullopt},
      {"a link in a comment", {"COMMENT:https://zoom.us/j/4"}, std::nullopt},
  };
  for (const Case& c : cases) {
    // The start is added to each case because an event without one isn't listed at all.
    Lines lines{"DTSTART:20250115T090000Z"};
    lines.insert(lines.end(), c.lines.begin(), c.lines.end());
    const std::vector<CalendarEvent> events = read(lines);
    ASSERT_EQ(events.size(), 1u) << c.what;
    EXPECT_EQ(events[0].join_url, c.join_url) << c.what;
  }
}

TEST(ParseIcsEvents, ReadsTimesAsUtcAndFillsWhatIsMissing) {
  struct Case {
    const char* what;
    Lines lines;
    std::int64_t start;
    std::int64_t end;
  };
  // The named zone isn't applied: 09:00 in Berlin is read as 09:00 UTC, and the end at 09:30 lies
  // half an hour later. A missing end, or one that is only a date, makes the event end when it
  // starts rather than dropping it.
  const Case cases[] = {
      {"a zone named but not applied", {"DTSTART;TZID=Europe/Berlin:20250115T090000", "DTEND;TZID=Europe/Berlin:20250115T093000"},
       jan_15_2025_09_00, jan_15_2025_09_00 + hour_ms / 2},
      {"no end", {"DTSTART:20250115T090000Z"}, jan_15_2025_09_00, jan_15_2025_09_00},
      {"an unreadable end", {"DTSTART:20250115T090000Z", "DTEND;VALUE=DATE:20250116"}, jan_15_2025_09_00,
       jan_15_2025_09_00},
  };
  for (const Case& c : cases) {
    const std::vector<CalendarEvent> events = read(c.lines);
    ASSERT_EQ(events.size(), 1u) << c.what;
    EXPECT_EQ(events[0].start, c.start) << c.what;
    EXPECT_EQ(events[0].end, c.end) << c.what;
    EXPECT_EQ(events[0].title, "Untitled event") << c.what;
    EXPECT_EQ(events[0].id, "") << c.what;
  }
}

TEST(ParseIcsEvents, LeavesOutAllDayUnstartedAndSelfDeclinedEvents) {
  const Lines declined_by_me = {"ATTENDEE;PARTSTAT=DECLINED:mailto:Dana@example.com"};
  struct Case {
    const char* what;
    Lines lines;
    bool listed;
  };
  // The refusal is tried on both sides of DTSTART because lines may come in either order, so
  // whether to list the event can only be settled at its end. Another attendee's refusal doesn't
  // hide it.
  const Case cases[] = {
      {"all day", {"DTSTART;VALUE=DATE:20250115", "DTEND;VALUE=DATE:20250116", "SUMMARY:Holiday"}, false},
      {"no start", {"SUMMARY:Someday", "DTEND:20250115T090000Z"}, false},
      {"declined after the start", {"DTSTART:20250115T090000Z", declined_by_me[0]}, false},
      {"declined before the start", {declined_by_me[0], "DTSTART:20250115T090000Z"}, false},
      {"declined by someone else",
       {"DTSTART:20250115T090000Z", "ATTENDEE;PARTSTAT=DECLINED:mailto:ann@example.com"}, true},
      {"accepted by me", {"DTSTART:20250115T090000Z", "ATTENDEE;PARTSTAT=ACCEPTED:mailto:dana@example.com"}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(read(c.lines).size(), c.listed ? 1u : 0u) << c.what;
}

TEST(ParseIcsEvents, ListsEventsAsTheyEndAndDropsAnUnfinishedOne) {
  // Lines end in a bare line feed here. A second BEGIN:VEVENT discards the event still open, so
  // nothing of "dropped" passes into "second". Lines after an END:VEVENT belong to no event, and
  // the stray END adds none. The last event is never closed and so isn't listed.
  const std::string text =
      "BEGIN:VCALENDAR\nBEGIN:VEVENT\nUID:first\nDTSTART:20250115T090000Z\n"
      "BEGIN:VALARM\nACTION:DISPLAY\nDESCRIPTION:https://zoom.us/j/9\nEND:VALARM\nEND:VEVENT\n"
      "BEGIN:VEVENT\nUID:dropped\nBEGIN:VEVENT\nUID:second\nDTSTART:20250115T080000Z\nEND:VEVENT\n"
      "UID:stray\nEND:VEVENT\n"
      "BEGIN:VEVENT\nUID:unfinished\nDTSTART:20250115T100000Z\nEND:VCALENDAR\n";
  const std::vector<CalendarEvent> events = parse_ics_events(text, own);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].id, "first");
  EXPECT_EQ(events[0].join_url, "https://zoom.us/j/9");  // an alarm's lines count as the event's
  // "second" starts an hour before "first" and still comes after it: the list keeps the order of
  // the text and isn't sorted by time.
  EXPECT_EQ(events[1].id, "second");
  // Text without any event gives an empty list, not an error.
  EXPECT_TRUE(parse_ics_events("", own).empty());
  EXPECT_TRUE(parse_ics_events("not a calendar", own).empty());
}

TEST(ParseIcsEvents, WithoutAnOwnAddressAttendeesWithoutOneAreLeftOut) {
  // With no address for the owner, Dana can't be recognised as the owner and stays in the list.
  // "Nobody" has nothing after the colon, so the address is empty and the attendee is dropped.
  const std::vector<CalendarEvent> events = parse_ics_events(
      calendar({{"DTSTART:20250115T090000Z", "ATTENDEE;CN=Dana:mailto:dana@example.com", "ATTENDEE;CN=Nobody:"}}), "");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].attendees, (std::vector<Attendee>{{"Dana", "dana@example.com"}}));
}

}  // namespace
}  // namespace tirnel::calendar
