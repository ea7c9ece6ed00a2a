// A calendar meeting in the built program on a desktop: an event in the connected iCloud
// calendar (a real CalDAV server, radicale over TLS) starts in a minute with a join link and
// attendees; the pill offers notes for the meeting starting, and taking the offer opens the
// Notes view on a running meeting whose attendees are filled in. Tirnel starts signed in,
// from login, so that only the offer brings up its main window.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include <atspi/atspi.h>
#include <date/date.h>
#include <fmt/format.h>

#include "calendar/connections.h"
#include "peers/notes_sessions.h"
#include "peers/radicale_server.h"
#include "support/atspi_search.h"
#include "support/pill_text.h"
#include "support/signed_in_tirnel.h"
#include "support/tirnel_process.h"

namespace tirnel::testing {
namespace {

using namespace std::chrono_literals;

// Child processes run in real time; this bound only stops a broken run from hanging.
constexpr auto meeting_patience = 30s;
// The event starts this long after it is stored: the watcher offers a meeting from a minute
// before its start, so its first look at the calendar, a second after the start, offers it.
constexpr auto starts_in = 60s;

const peers::CalDavAccount dana{"dana@example.com", "abcd-efgh-ijkl-mnop"};

// The standup as a calendar app stores it, starting at `start` (whole seconds, UTC).
std::string standup(std::chrono::sys_seconds start) {
  const std::string from = date::format("%Y%m%dT%H%M%SZ", start);
  const std::string to = date::format("%Y%m%dT%H%M%SZ", start + 15min);
  return fmt::format(
      "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\nBEGIN:VEVENT\r\nUID:standup-desktop\r\n"
      "DTSTAMP:{0}\r\nDTSTART:{0}\r\nDTEND:{1}\r\nSUMMARY:Team standup\r\n"
      "ORGANIZER;CN=Ann Lee:mailto:ann@example.com\r\n"
      "ATTENDEE;CN=Ann Lee;PARTSTAT=ACCEPTED:mailto:ann@example.com\r\n"
      "ATTENDEE;CN=Dana;PARTSTAT=ACCEPTED:mailto:dana@example.com\r\n"
      "ATTENDEE;PARTSTAT=NEEDS-ACTION:mailto:kim@example.com\r\n"
      "DESCRIPTION:Join: https://zoom.us/j/850123456\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n",
      from, to);
}

class CalendarMeeting : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tirnel_ = new SignedInTirnel;
    radicale_ = new peers::RadicaleServer({dana});
    ASSERT_TRUE(radicale_->running()) << radicale_->problem();
    ASSERT_TRUE(radicale_->make_calendar(dana, "work", {"VEVENT"}));
    const auto start = std::chrono::ceil<std::chrono::seconds>(std::chrono::system_clock::now() + starts_in);
    ASSERT_TRUE(radicale_->put_event(dana, "work", "standup-desktop.ics", standup(start)));
    sessions_ = new peers::NotesSessions(tirnel_->peer());
    ASSERT_TRUE(calendar::save_connection(
        "icloud", {{"calendars", {radicale_->base_address() + "/dana%40example.com/work/"}},
                   {"email", dana.user},
                   {"password", dana.password}}));
    ASSERT_TRUE(tirnel_->start({"TIRNEL_ICLOUD_ROOT=" + radicale_->base_address(),
                                "SSL_CERT_FILE=" + radicale_->certificate_file().string()},
                               {"--background"}, "pill"))
        << "no pill appeared";
    pid_ = tirnel_->pid();
  }
  static void TearDownTestSuite() {
    tirnel_->stop();
    (void)calendar::disconnect("icloud");
    delete sessions_;
    delete tirnel_;
    delete radicale_;
  }

  // Runs the first action of the first enabled element with `role` whose name begins with
  // `start`; false when there is none.
  static bool act_on(AtspiRole role, const std::string& start) {
    return tirnel::testing::act_on(pid_, name_begins(role, start));
  }

  static bool shows_button(const std::string& name) {
    return shows(pid_, named_exactly(ATSPI_ROLE_PUSH_BUTTON, name));
  }

  // Whether an entry field holds exactly `text`.
  static bool field_holds(const std::string& text) {
    AtspiAccessible* field = find_in_program(pid_, [&](AtspiAccessible* candidate) {
      if (atspi_accessible_get_role(candidate, nullptr) != ATSPI_ROLE_ENTRY) return false;
      AtspiText* content = atspi_accessible_get_text_iface(candidate);
      if (content == nullptr) return false;
      gchar* shown = atspi_text_get_text(content, 0, -1, nullptr);
      g_object_unref(content);
      const bool holds = shown != nullptr && text == shown;
      g_free(shown);
      return holds;
    });
    if (field != nullptr) g_object_unref(field);
    return field != nullptr;
  }

  static inline SignedInTirnel* tirnel_ = nullptr;
  static inline peers::RadicaleServer* radicale_ = nullptr;
  static inline peers::NotesSessions* sessions_ = nullptr;
  static inline pid_t pid_ = -1;
};

TEST_F(CalendarMeeting, TheStartingMeetingIsOfferedAndTakingItFillsInTheAttendees) {
  // An offer for a calendar event alone, with no call app, says that it starts now.
  ASSERT_TRUE(pump_until(
      [] {
        const std::string shown = pill_text(pid_);
        return shown.find("Team standup · Starting now") != std::string::npos;
      },
      meeting_patience))
      << pill_text(pid_);
  ASSERT_TRUE(pump_until([] { return press_button(pid_, "Take notes"); }, meeting_patience)) << "no Take notes on the pill";
  ASSERT_TRUE(pump_until([] { return windows_of(pid_).count("main") == 1; }, meeting_patience)) << "no main window";
  // The first meeting asks the user to tell the others first.
  ASSERT_TRUE(pump_until([] { return act_on(ATSPI_ROLE_CHECK_BOX, "I'll let everyone know"); }, meeting_patience))
      << "no consent asked";
  ASSERT_TRUE(pump_until([] { return act_on(ATSPI_ROLE_PUSH_BUTTON, "Start"); }, meeting_patience))
      << "the consent's Start never became pressable";
  ASSERT_TRUE(pump_until([] { return shows_button("Stop and write notes"); }, meeting_patience))
      << "the live panel did not open";
  // The user, dana, is not among them; an attendee without a name goes by address.
  EXPECT_TRUE(pump_until([] { return field_holds("Ann Lee, kim@example.com"); }, meeting_patience))
      << "the attendees are not in the live pad";
  EXPECT_TRUE(pump_until([] { return sessions_->started().size() == 1; }, meeting_patience)) << "no notes session opened";
}

}  // namespace
}  // namespace tirnel::testing
