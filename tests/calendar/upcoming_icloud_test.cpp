// Upcoming iCloud events from a real CalDAV server (radicale over TLS) holding events the
// test put into it: the calendar query of the window, read back with people and join link.

#include "calendar/upcoming_events.h"
#include "radicale_fixture.h"
#include "runtime/virtual_clock.h"

namespace tirnel::calendar {
namespace {

using nlohmann::ordered_json;

// Stores a fixed set of events in a real CalDAV server once for the suite, then lists them through
// the calendar_upcoming command. The tests only read those events and differ in the connection
// they save: one names a calendar, the other leaves the list empty so that the calendars are
// discovered. The virtual clock fixes the window, so the stored dates fall in or out of it the
// same way on every run.
const peers::CalDavAccount dana{"dana@example.com", "abcd-efgh-ijkl-mnop"};

// Each event as the calendar object a calendar app would store.
std::string icloud_event_object(const std::string& uid, const std::string& lines) {
  return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\nBEGIN:VEVENT\r\nUID:" + uid +
         "\r\nDTSTAMP:20251231T120000Z\r\n" + lines + "END:VEVENT\r\nEND:VCALENDAR\r\n";
}

// The virtual clock reads 2026-01-01T00:00:00Z.
class UpcomingICloud : public RadicaleTest {
 protected:
  static void SetUpTestSuite() {
    // Without a running server nothing is stored and the setup ends here.
    if (!start_server({dana})) return;
    ASSERT_TRUE(server_->make_calendar(dana, "work", {"VEVENT"}));
    ASSERT_TRUE(server_->make_calendar(dana, "home", {"VEVENT"}));
    struct Stored {
      const char* calendar;
      const char* uid;
      const char* lines;
    };
    // Planning carries the hard parts: an escaped comma, a quoted name with a comma, and a link
    // folded over two lines, whose halves join to 850123456 once the line break and the space are
    // removed. The others are there to be left out by date, as all-day or as declined, and Dinner
    // is alone in the second calendar.
    const Stored events[] = {
        {"work", "planning", "DTSTART:20260101T001000Z\r\nDTEND:20260101T011000Z\r\nSUMMARY:Planning\\, Q1\r\n"
         "ORGANIZER;CN=Ann Lee:mailto:ann@example.com\r\n"
         "ATTENDEE;CN=\"Lee, Ann\";PARTSTAT=ACCEPTED:mailto:ann@example.com\r\n"
         "ATTENDEE;CN=Dana;PARTSTAT=ACCEPTED:mailto:dana@example.com\r\n"
         "ATTENDEE;PARTSTAT=NEEDS-ACTION:mailto:kim@example.com\r\n"
         "DESCRIPTION:Join: https://zoom.us/j/850123\r\n 456?pwd=abc (passcode 1)\r\n"},
        {"work", "next-week", "DTSTART:20260108T090000Z\r\nDTEND:20260108T100000Z\r\nSUMMARY:Later\r\n"},
        {"work", "new-year", "DTSTART;VALUE=DATE:20260101\r\nDTEND;VALUE=DATE:20260102\r\nSUMMARY:Holiday\r\n"},
        {"work", "declined", "DTSTART:20260101T003000Z\r\nDTEND:20260101T010000Z\r\nSUMMARY:Skipped\r\n"
                     "ATTENDEE;PARTSTAT=DECLINED:mailto:dana@example.com\r\n"},
        {"home", "dinner", "DTSTART:20260101T180000Z\r\nDTEND:20260101T200000Z\r\nSUMMARY:Dinner\r\n"},
    };
    for (const Stored& event : events) {
      ASSERT_TRUE(server_->put_event(dana, event.calendar, std::string(event.uid) + ".ics",
                                     icloud_event_object(event.uid, event.lines)));
    }
  }
  void connect(std::vector<std::string> calendars) {
    ASSERT_TRUE(save_connection("icloud", {{"calendars", std::move(calendars)}, {"email", dana.user},
                                           {"password", dana.password}}));
  }
  ordered_json upcoming(unsigned hours) {
    auto answer = app_.call("calendar_upcoming", {{"hours", hours}});
    EXPECT_TRUE(answer && answer->resolved);
    return answer ? answer->value : ordered_json();
  }

  // Must stay above scoped_clock_, which is built from it.
  runtime::VirtualClock clock_;
  runtime::ScopedClock scoped_clock_{clock_};
};

TEST_F(UpcomingICloud, AnEventOfTheNextHourIsListedWithItsAttendeesAndJoinLink) {
  connect({calendar("work")});
  // Planning starts at 00:10, ten minutes after the clock, hence 1767226200000. The organizer
  // isn't added beside the attendees, Dana is left out as the account's owner, and the link ends
  // at the space before "(passcode".
  EXPECT_EQ(upcoming(2), ordered_json::parse(R"([{"provider":"icloud","id":"planning","title":"Planning, Q1",
    "start":1767226200000,"end":1767229800000,
    "attendees":[{"name":"Lee, Ann","email":"ann@example.com"},{"name":"","email":"kim@example.com"}],
    "join_url":"https://zoom.us/j/850123456?pwd=abc"}])"));
}

TEST_F(UpcomingICloud, WithoutStoredCalendarsTheyAreDiscoveredForEachListingAndNotStored) {
  connect({});
  // The second round shows that the first left the stored list empty and that discovery works
  // again from there. Dinner at 18:00 is within the 24 hours and proves that both calendars were
  // found.
  for (int listing = 0; listing < 2; ++listing) {
    std::vector<std::string> titles;
    for (const auto& event : upcoming(24)) titles.push_back(event["title"]);
    EXPECT_EQ(titles, (std::vector<std::string>{"Planning, Q1", "Dinner"})) << listing;
    EXPECT_EQ(load_connection("icloud").value()["calendars"], nlohmann::json::array()) << listing;
  }
}

}  // namespace
}  // namespace tirnel::calendar
