// The upcoming events of every connected calendar, from the providers' local peers: the
// queries they are asked, what of their answers is listed, the merged order, and what a
// provider that can't be read leaves of the list.

#include <chrono>

#include "calendar/upcoming_events.h"
#include "calendar_fixture.h"
#include "peers/calendar_events_service.h"
#include "runtime/virtual_clock.h"
#include "text/characters.h"

namespace tirnel::calendar {
namespace {

using namespace std::chrono_literals;
using nlohmann::ordered_json;

// Drives the calendar_upcoming command end to end against local peers, and calls the merge step
// directly in one test. The fixture puts a fake credential store, a virtual clock and environment
// overrides in place, then clears every connection. A test then connects providers, gives the
// peers their events or a broken answer, calls the command, and compares the JSON list, the peers'
// refusals and the log text added since construction. Peers and expected windows must be set
// before the call, since the requests are made during it. The failure suite starts from three
// working providers and breaks one at a time.
constexpr std::int64_t now = 1767225600000;  // the virtual clock's 2026-01-01T00:00:00Z
constexpr std::int64_t minute = 60000;
constexpr std::int64_t hour = 60 * minute;
const std::string google_path = "/calendar/v3/calendars/primary/events";
const std::string graph_path = "/v1.0/me/calendarView";

// `more` goes in directly before END:VEVENT, so it must be empty or whole content lines that each
// end in CRLF. No DTEND is written; a caller that needs one passes it in `more`.
std::string calendar_object(const std::string& uid, const std::string& start, const std::string& more = "") {
  return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTART:" + start + "\r\n" + more +
         "END:VEVENT\r\nEND:VCALENDAR\r\n";
}

// The providers' listings and sign-in on one local TLS peer, so that the iCloud calendar
// it serves is asked over https like the real one.
class Upcoming : public ::testing::Test {
 public:
  // The body runs after all members exist, so the peer's certificate is there for the client to
  // trust. The disconnects give each test a start with no connections, and the log offset is taken
  // last so that nothing logged during this setup shows up in new_log().
  Upcoming() : app_(false) {
    (void)log_file();
    app_.register_state(false, *http::Client::create({.trusted_certificates = service_.certificate()}));
    for (const char* provider : {"google", "microsoft", "icloud"}) (void)disconnect(provider);
    log_before_ = logged().size();
  }

  void connect(const std::string& provider) {
    // A failed ASSERT in a helper leaves only the helper; the test goes on and then fails on its
    // listing as well.
    ASSERT_TRUE(save_connection(provider, {{"email", "dana@example.com"}, {"refresh_token", "stored-refresh"}}));
  }
  // iCloud is stored with a password and full calendar URLs instead of a refresh token. An empty
  // list is valid too, and makes the listing discover the calendars first. Saving again replaces
  // the earlier list, which the failure cases rely on.
  void connect_icloud(std::vector<std::string> calendars) {
    ASSERT_TRUE(save_connection("icloud", {{"calendars", std::move(calendars)},
                                           {"email", "dana@example.com"},
                                           {"password", "abcd-efgh-ijkl-mnop"}}));
  }
  std::string calendar_url(const std::string& path) { return service_.base_address() + path; }

  // The default of 36 hours reaches 2026-01-02T12:00:00Z, past every event the tests list. A call
  // that fails is recorded but does not stop the test: the caller gets a null JSON value, which
  // equals neither an empty array nor any expected list.
  ordered_json upcoming(nlohmann::json args = {{"hours", 36}}) {
    auto answer = app_.call("calendar_upcoming", std::move(args));
    EXPECT_TRUE(answer && answer->resolved);
    return answer ? answer->value : ordered_json();
  }
  // The titles of a listing, by provider.
  static std::vector<std::string> titles(const ordered_json& events) {
    std::vector<std::string> found;
    for (const auto& event : events) found.push_back(event["provider"].get<std::string>() + ":" + event["title"].get<std::string>());
    return found;
  }
  // The offset stays where the constructor set it, so each call returns everything logged since
  // then, not just what came after the previous call.
  std::string new_log() { return logged().substr(log_before_); }
  // Counts only the event queries: the two REST listings by path and the CalDAV query by its
  // REPORT method. Token requests, such as those to /google/token, reach the same peer but are
  // left out.
  std::size_t listing_requests() {
    std::size_t count = 0;
    for (const auto& request : service_.requests()) {
      count += request.path() == google_path || request.path() == graph_path || request.method == "REPORT";
    }
    return count;
  }

  // The order of these members matters. Each is built from ones above it: the scoped store from
  // the store, the OAuth and events peers from the service, the environment from their addresses.
  // app_ comes after the overrides, so it is built while they hold and destroyed before they end.
  platform_fake::FakeCredentialStore store_;
  platform::ScopedCredentialStore scoped_store_{store_};
  runtime::VirtualClock clock_;
  runtime::ScopedClock scoped_clock_{clock_};
  peers::CloudService service_{peers::CloudService::Transport::tls};
  peers::OAuthService oauth_{service_};
  peers::CalendarEventsService events_{service_};
  ScopedEnvironment environment_{sign_in_settings(oauth_)};
  // Discovery starts from this root, so an answer set for "/" on the peer stands in for iCloud's
  // own entry point.
  ScopedEnvironment icloud_root_{"TIRNEL_ICLOUD_ROOT", service_.base_address()};
  testing::CommandApp app_;
  std::size_t log_before_ = 0;
};

TEST_F(Upcoming, NoCalendarConnectedAnswersAnEmptyListAndLogsNothing) {
  EXPECT_EQ(upcoming(), ordered_json::array());
  EXPECT_EQ(listing_requests(), 0u);
  EXPECT_EQ(new_log(), "");
}

// The peers refuse a query that is not byte for byte the documented one of this window.
TEST_F(Upcoming, EveryProviderIsAskedForTheWindowWithTheHoursClampedToTwoWeeks) {
  connect("google");
  connect("microsoft");
  // A calendar without events still has to be registered, so that the REPORT is answered and the
  // expected list is empty for all three providers.
  events_.set_caldav_calendar("/dana/work/", {});
  connect_icloud({calendar_url("/dana/work/")});
  struct Case {
    nlohmann::json args;
    const char* end;
  };
  // A missing or null `hours` means 24, and 0 is accepted as a window that ends now. The upper
  // bound is 336, which is 14 * 24: 336 itself passes unchanged, and 1000 gives the same end,
  // January 15.
  const Case cases[] = {
      {nlohmann::json::object(), "2026-01-02T00:00:00Z"},
      {{{"hours", nullptr}}, "2026-01-02T00:00:00Z"},
      {{{"hours", 0}}, "2026-01-01T00:00:00Z"},
      {{{"hours", 36}}, "2026-01-02T12:00:00Z"},
      {{{"hours", 336}}, "2026-01-15T00:00:00Z"},
      {{{"hours", 1000}}, "2026-01-15T00:00:00Z"},
  };
  for (const Case& c : cases) {
    // The start is the same in each case, 30 minutes before the clock's midnight, because the
    // look-back doesn't depend on `hours`. The end changes, so the window has to be set anew
    // before each call.
    events_.expect_window({"2025-12-31T23:30:00Z", c.end});
    const std::size_t before = listing_requests();
    EXPECT_EQ(upcoming(c.args), ordered_json::array()) << c.args;
    // One listing per provider, so three more than before. Without this count an empty list could
    // also come from a provider that was never asked.
    EXPECT_EQ(listing_requests(), before + 3) << c.args;
  }
  EXPECT_EQ(events_.refusals(), std::vector<std::string>{});
  EXPECT_EQ(new_log(), "");
}

TEST_F(Upcoming, GoogleEventsAreListedWithoutTheCancelledAllDayAndDeclinedOnes) {
  connect("google");
  const nlohmann::json me_accepted = {{"email", "dana@example.com"}, {"self", true}, {"responseStatus", "accepted"}};
  // Three of the six events must vanish: the cancelled one, the one with only a `date`, and the
  // one whose `self` attendee declined. The other three cover the fallbacks for title, end, id and
  // join link.
  events_.set_google_events(nlohmann::json::array({
      {{"id", "g1"},
       {"summary", "Design review"},
       {"start", {{"dateTime", "2026-01-01T01:00:00Z"}}},
       {"end", {{"dateTime", "2026-01-01T02:00:00Z"}}},
       {"attendees",
        {me_accepted,
         {{"email", "ann@example.com"}, {"displayName", "Ann"}},
         {{"email", "room-4@resource.example"}, {"displayName", "Room 4"}, {"resource", true}},
         {{"email", "DANA@Example.com"}},
         {{"email", "kim@example.com"}}}},
       {"hangoutLink", "https://meet.google.com/abc-defg-hij"},
       {"conferenceData", {{"entryPoints", {{{"entryPointType", "video"}, {"uri", "https://zoom.us/j/1"}}}}}}},
      {{"id", "cancelled"}, {"status", "cancelled"}, {"start", {{"dateTime", "2026-01-01T01:00:00Z"}}}},
      {{"id", "all-day"}, {"summary", "Holiday"}, {"start", {{"date", "2026-01-01"}}}, {"end", {{"date", "2026-01-02"}}}},
      {{"id", "declined"},
       {"start", {{"dateTime", "2026-01-01T01:00:00Z"}}},
       {"attendees", {{{"email", "dana@example.com"}, {"self", true}, {"responseStatus", "declined"}}}}},
      {{"id", "g2"},
       {"summary", ""},
       {"start", {{"dateTime", "2026-01-01T03:00:00+01:00"}}},
       {"conferenceData",
        {{"entryPoints",
          {{{"entryPointType", "phone"}, {"uri", "tel:+1-555-0100"}},
           {{"entryPointType", "video"}, {"uri", "https://zoom.us/j/111"}}}}}}},
      {{"start", {{"dateTime", "2026-01-01T03:00:00Z"}}},
       {"end", {{"date", "2026-01-01"}}},
       {"conferenceData", {{"entryPoints", {{{"entryPointType", "video"}, {"uri", 5}}}}}},
       {"location", "Room 2 https://zoom.us/j/222."},
       {"description", "https://zoom.us/j/333"}},
  }));
  // g1 loses the room and both entries for Dana, and its hangoutLink wins over the conference
  // entry. In g2 an empty summary stays empty, 03:00+01:00 becomes 02:00Z, and the phone entry is
  // passed over for the video one. The last has no id or summary and no timed end, so it ends at
  // its start, 1767236400000. Its numeric uri is skipped, and the location's link is taken before
  // the description's, without the closing full stop.
  EXPECT_EQ(upcoming(), ordered_json::parse(R"([
    {"provider":"google","id":"g1","title":"Design review","start":1767229200000,"end":1767232800000,
     "attendees":[{"name":"Ann","email":"ann@example.com"},{"name":"","email":"kim@example.com"}],
     "join_url":"https://meet.google.com/abc-defg-hij"},
    {"provider":"google","id":"g2","title":"","start":1767232800000,"end":1767232800000,"attendees":[],
     "join_url":"https://zoom.us/j/111"},
    {"provider":"google","id":"","title":"Untitled event","start":1767236400000,"end":1767236400000,"attendees":[],
     "join_url":"https://zoom.us/j/222"}])"));
  EXPECT_EQ(events_.refusals(), std::vector<std::string>{});
}

TEST_F(Upcoming, GraphEventsAreReadAsUtcWithoutTheCancelledAllDayAndDeclinedOnes) {
  connect("microsoft");
  // The times carry no offset and are read as UTC, with or without the seven decimals and the
  // timeZone field: 04:00 becomes 1767240000000, four hours after the clock. An event whose start
  // can't be read is dropped by itself, and the events after it are still listed.
  events_.set_graph_events(nlohmann::json::array({
      {{"id", "m1"},
       {"subject", "Budget"},
       {"start", {{"dateTime", "2026-01-01T04:00:00.0000000"}, {"timeZone", "UTC"}}},
       {"end", {{"dateTime", "2026-01-01T05:00:00.0000000"}, {"timeZone", "UTC"}}},
       {"attendees",
        {{{"type", "required"}, {"emailAddress", {{"name", "Lee"}, {"address", "lee@example.com"}}}},
         {{"type", "resource"}, {"emailAddress", {{"name", "Room 4"}, {"address", "room-4@example.com"}}}},
         {{"type", "optional"}, {"emailAddress", {{"name", "Dana"}, {"address", "Dana@Example.com"}}}}}},
       {"onlineMeeting", {{"joinUrl", "https://teams.microsoft.com/l/meetup-join/19%3ameeting"}}},
       {"location", {{"displayName", "https://zoom.us/j/1"}}}},
      {{"id", "cancelled"}, {"isCancelled", true}, {"start", {{"dateTime", "2026-01-01T04:00:00.0000000"}}}},
      {{"id", "all-day"}, {"isAllDay", true}, {"start", {{"dateTime", "2026-01-01T00:00:00.0000000"}}}},
      {{"id", "declined"},
       {"responseStatus", {{"response", "declined"}}},
       {"start", {{"dateTime", "2026-01-01T04:00:00.0000000"}}}},
      {{"id", "unreadable"}, {"start", {{"dateTime", "soon"}}}},
      {{"id", "m2"},
       {"start", {{"dateTime", "2026-01-01T06:00:00"}}},
       {"onlineMeeting", nullptr},
       {"location", {{"displayName", "Call https://zoom.us/j/444, room 2"}}}},
  }));
  // For m1 the resource and Dana's own address, in another case, are left out, and joinUrl wins
  // over the location. For m2 a null onlineMeeting counts as none, so the link comes from the
  // location text and ends before the comma.
  EXPECT_EQ(upcoming(), ordered_json::parse(R"([
    {"provider":"microsoft","id":"m1","title":"Budget","start":1767240000000,"end":1767243600000,
     "attendees":[{"name":"Lee","email":"lee@example.com"}],
     "join_url":"https://teams.microsoft.com/l/meetup-join/19%3ameeting"},
    {"provider":"microsoft","id":"m2","title":"Untitled event","start":1767247200000,"end":1767247200000,
     "attendees":[],"join_url":"https://zoom.us/j/444"}])"));
  EXPECT_EQ(events_.refusals(), std::vector<std::string>{});
}

// Each peer holds its answer until all three listings have come: asked one after another,
// the first would wait for the others in vain.
TEST_F(Upcoming, TheThreeProvidersAreAskedAtTheSameTimeAndMergedByStart) {
  connect("google");
  connect("microsoft");
  // Google, Microsoft and iCloud each hold a 01:00 event titled Standup in different case. They
  // become neighbours after the sort by start, and only Google's stays because Google comes first
  // among equal starts.
  events_.set_google_events(nlohmann::json::array({
      {{"summary", "Standup"}, {"start", {{"dateTime", "2026-01-01T01:00:00Z"}}}},
      {{"summary", "Late"}, {"start", {{"dateTime", "2026-01-01T03:00:00Z"}}}},
  }));
  events_.set_graph_events(nlohmann::json::array({
      {{"subject", "standup"}, {"start", {{"dateTime", "2026-01-01T01:00:00.0000000"}}}},
      {{"subject", "Early"}, {"start", {{"dateTime", "2026-01-01T00:30:00.0000000"}}}},
  }));
  // Lunch at 02:00 is given before STANDUP at 01:00, so the peer's order can't pass for the sorted
  // one.
  events_.set_caldav_calendar("/dana/work/", {calendar_object("i1", "20260101T020000Z", "SUMMARY:Lunch\r\n"),
                                              calendar_object("i2", "20260101T010000Z", "SUMMARY:STANDUP\r\n")});
  connect_icloud({calendar_url("/dana/work/")});
  // Set before the call, because the answers are held back during it. The number has to match the
  // connected providers, three here.
  events_.gather(3);
  EXPECT_EQ(titles(upcoming()),
            (std::vector<std::string>{"microsoft:Early", "google:Standup", "icloud:Lunch", "google:Late"}));
  EXPECT_TRUE(events_.gathered());
  EXPECT_EQ(events_.refusals(), std::vector<std::string>{});
}

const std::string google_big = R"({"summary":"Big","start":{"dateTime":"2026-01-01T04:00:00Z"}})";
const std::string graph_big = R"({"subject":"Big","start":{"dateTime":"2026-01-01T04:00:00"}})";
// The closing multistatus tag is left off on purpose: beyond_the_limit() adds it after the
// padding. The JSON answers likewise get their final brace there.
const std::string icloud_big =
    "<d:multistatus xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:caldav\"><d:response><d:propstat><d:prop>"
    "<c:calendar-data>" + calendar_object("big", "20260101T040000Z", "SUMMARY:Big\r\n") +
    "</c:calendar-data></d:prop></d:propstat></d:response>";

// `start` with white space after it to one byte more than the cloud client's limit, and the
// end `start` opened.
std::string beyond_the_limit(const std::string& start) {
  const std::string end = start.starts_with('{') ? "}" : "</d:multistatus>";
  // 4 * 1024 * 1024 is 4194304, the number in the expected messages, and the result is 4194305
  // bytes. For a 100-byte JSON start that means 4194204 spaces and one brace. `start` and `end`
  // together must not exceed that total, or the unsigned subtraction wraps round.
  return start + std::string(4 * 1024 * 1024 + 1 - start.size() - end.size(), ' ') + end;
}

// One way for a provider to fail, with what should be left of the list and the log.
struct Failure {
  const char* name;
  // Runs after the three providers are connected and filled, so it only has to replace the one
  // answer or connection it is about. It works through the fixture's public members.
  std::function<void(Upcoming&)> break_it;
  std::vector<std::string> titles;
  // Searched for as a part of the log, so a case can give just the prefix where the rest of the
  // message isn't fixed.
  std::string logged;  // logged once; empty: nothing logged
};

// GoogleTest finds this overload by the argument's namespace and prints the case's name; otherwise
// it would dump the struct's bytes.
void PrintTo(const Failure& failure, std::ostream* out) { *out << failure.name; }

class UpcomingFailure : public Upcoming, public ::testing::WithParamInterface<Failure> {};

TEST_P(UpcomingFailure, IsLoggedOnceAndTheOtherProvidersStillAnswer) {
  connect("google");
  connect("microsoft");
  connect_icloud({calendar_url("/dana/work/")});
  events_.set_google_events(nlohmann::json::array({{{"summary", "G"}, {"start", {{"dateTime", "2026-01-01T01:00:00Z"}}}}}));
  events_.set_graph_events(nlohmann::json::array({{{"subject", "M"}, {"start", {{"dateTime", "2026-01-01T02:00:00"}}}}}));
  events_.set_caldav_calendar("/dana/work/", {calendar_object("i", "20260101T030000Z", "SUMMARY:I\r\n")});
  GetParam().break_it(*this);
  EXPECT_EQ(titles(upcoming()), GetParam().titles);
  const std::string log = new_log();
  // An empty `logged` asks for no log text at all, not merely for the absence of one message.
  if (GetParam().logged.empty()) {
    EXPECT_EQ(log, "");
  } else {
    EXPECT_EQ(text::count_occurrences(log, GetParam().logged), 1u) << log;
  }
}

// The last argument turns each case's name into the test's name, so the names must be unique and
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Upcoming, UpcomingFailure,
    ::testing::Values(
        Failure{"GoogleRefusesTheTokenWithAJsonError",
                [](Upcoming& t) { t.service_.answer(google_path, {.status = 401, .body = R"({"error":{"code":401}})"}); },
                {"microsoft:M", "icloud:I"}, ""},
        Failure{"GraphDropsTheConnection",
                [](Upcoming& t) { t.service_.answer(graph_path, {.way = peers::ServiceAnswer::Way::drop}); },
                {"google:G", "icloud:I"}, "calendar: microsoft: "},
        Failure{"GoogleAnswersAPage",
                [](Upcoming& t) {
                  // The status is left at its default here; what gives the page away as no listing
                  // is its content, not an error code.
                  t.service_.answer(google_path, {.body = "<html>busy</html>", .content_type = "text/html"});
                },
                {"microsoft:M", "icloud:I"}, "calendar: google: "},
        Failure{"GooglesRefreshTokenWasRevoked",
                [](Upcoming& t) {
                  // Breaks the token refresh, the step before the listing, so Google's events path
                  // keeps its working answer but yields nothing.
                  t.service_.answer("/google/token", {.status = 400, .body = R"({"error":"invalid_grant"})"});
                },
                {"microsoft:M", "icloud:I"}, "calendar: google: The calendar sign-in expired. Connect it again.\n"},
        Failure{"OneICloudCalendarIsGone",
                [](Upcoming& t) {
                  t.service_.answer("/dana/gone/", {.status = 404, .body = ""});
                  t.connect_icloud({t.calendar_url("/dana/gone/"), t.calendar_url("/dana/work/")});
                },
                {"google:G", "microsoft:M", "icloud:I"},
                "calendar: an iCloud calendar couldn't be read: iCloud answered 404.\n"},
        // Each answer holds an event, but more than any listing needs: it is cut off there.
        Failure{"GoogleAnswersBeyondTheLimit",
                [](Upcoming& t) { t.service_.answer(google_path, {.body = beyond_the_limit(R"({"items":[)" + google_big + "]")}); },
                {"microsoft:M", "icloud:I"}, "calendar: google: The answer was larger than 4194304 bytes\n"},
        Failure{"GraphAnswersBeyondTheLimit",
                [](Upcoming& t) { t.service_.answer(graph_path, {.body = beyond_the_limit(R"({"value":[)" + graph_big + "]")}); },
                {"google:G", "icloud:I"}, "calendar: microsoft: The answer was larger than 4194304 bytes\n"},
        Failure{"AnICloudCalendarAnswersBeyondTheLimit",
                [](Upcoming& t) {
                  // 207 is the Multi-Status code a CalDAV REPORT answers with, so the size is all
                  // that's wrong with this answer.
                  t.service_.answer("/dana/work/", {.status = 207, .body = beyond_the_limit(icloud_big), .content_type = "application/xml"});
                },
                {"google:G", "microsoft:M"},
                "calendar: an iCloud calendar couldn't be read: The answer was larger than 4194304 bytes\n"},
        // Elements of the right names in namespaces of their own are no listing without events.
        Failure{"AnICloudCalendarAnswersInAnotherNamespace",
                [](Upcoming& t) {
                  // The prefixes are the usual ones, but "DAV" lacks its colon and the other
                  // namespace has one too many. Matching by prefix or local name alone would list
                  // the event; names have to be compared together with their namespace.
                  t.service_.answer("/dana/work/",
                                    {.status = 207,
                                     .body = R"(<d:multistatus xmlns:d="DAV" xmlns:c="urn:ietf:params:xml:ns:caldav:">)"
                                             "<d:response><d:propstat><d:prop><c:calendar-data>" +
                                             calendar_object("i", "20260101T030000Z", "SUMMARY:I\r\n") +
                                             "</c:calendar-data></d:prop></d:propstat></d:response></d:multistatus>",
                                     .content_type = "application/xml"});
                },
                {"google:G", "microsoft:M"},
                "calendar: an iCloud calendar couldn't be read: the answer isn't a DAV multistatus\n"},
        // The multistatus is DAV's, only its calendar data stands in another namespace.
        Failure{"AnICloudCalendarAnswersCalendarDataInAnotherNamespace",
                [](Upcoming& t) {
                  // Only the calendar-data namespace is off, by its final colon. The answer counts
                  // as read but its data is left out, which gives a different message from the
                  // case above, quoting the namespace that was found.
                  t.service_.answer("/dana/work/",
                                    {.status = 207,
                                     .body = R"(<d:multistatus xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:caldav:">)"
                                             "<d:response><d:propstat><d:prop><c:calendar-data>" +
                                             calendar_object("i", "20260101T030000Z", "SUMMARY:I\r\n") +
                                             "</c:calendar-data></d:prop></d:propstat></d:response></d:multistatus>",
                                     .content_type = "application/xml"});
                },
                {"google:G", "microsoft:M"},
                "calendar: an iCloud calendar's answer holds calendar-data in another namespace "
                "(\"urn:ietf:params:xml:ns:caldav:\"), left out\n"},
        Failure{"ICloudsDiscoveryFails",
                [](Upcoming& t) {
                  // With no calendars stored, the listing has to discover them from the root,
                  // which now answers 503. The failure is then logged for iCloud as a whole, not
                  // for one calendar.
                  t.connect_icloud({});
                  t.service_.answer("/", {.status = 503, .body = ""});
                },
                {"google:G", "microsoft:M"}, "calendar: icloud: iCloud answered 503.\n"}),
    [](const ::testing::TestParamInfo<Failure>& info) { return std::string(info.param.name); });

// Hostile or broken answers within the limit are read, or refused, in time proportional to
// their size: searching afresh for the end of every element that has none, or shifting the
// rest of the text for every entity, took hours for a few megabytes.
TEST_F(Upcoming, AnICloudAnswerOfUnclosedElementsOrManyEntitiesIsReadPromptly) {
  const std::string event = calendar_object("i", "20260101T030000Z", "SUMMARY:I\r\n");
  struct Case {
    const char* what;
    std::string before_the_event;  // in the answer, ahead of the calendar data
    std::string in_the_event;      // in the calendar data, escaped
    bool read;                     // false: the answer is no XML, and the calendar is skipped
  };
  std::string unclosed;
  // 17 bytes times 150,000 is about 2.5 MB, below the 4 MiB limit, so the reader itself has to
  // cope with the text.
  for (int i = 0; i < 150'000; ++i) unclosed += "<x:calendar-data>";
  // Grows by two bytes a turn from the 8 of the opening tag to 4,000,000, and the single > makes
  // 4,000,001, still under the limit of 4,194,304.
  std::string closings = "<d:href>";
  while (closings.size() < 4'000'000) closings += "</";
  closings += ">";
  std::string entities;
  // 5 bytes times 700,000 is 3.5 MB as sent, and decodes to 700,000 ampersands in one DESCRIPTION
  // line.
  for (int i = 0; i < 700'000; ++i) entities += "&amp;";
  // Calendar data inside calendar data is part of the outer one's content, not data of its
  // own: read as such, every level held all the levels below it, over and over.
  std::string nested;
  // Each level opens before the earlier ones close, and all the closing tags follow in the next
  // loop. None of the inner N events may be listed; the expected title is just I.
  for (int i = 0; i < 1'000; ++i) {
    nested += "<c:calendar-data>" + calendar_object("n", "20260101T030000Z", "SUMMARY:N\r\n");
  }
  for (int i = 0; i < 1'000; ++i) nested += "</c:calendar-data>";
  const Case cases[] = {
      {"elements of the wanted name that never close", unclosed, "", false},
      {"closing texts before a single >", closings, "", false},
      {"entities", "", "DESCRIPTION:" + entities + "\r\n", true},
      {"calendar data nested 1,000 deep", "", nested, true},
  };
  connect_icloud({calendar_url("/dana/slow/")});
  for (const Case& c : cases) {
    std::string data = event;
    // Works on a fresh copy each time, so the cases don't pile up. The text lands inside the
    // event, after SUMMARY and before the first END:VEVENT, which must still be found for the
    // event to be read.
    data.insert(data.find("END:VEVENT"), c.in_the_event);
    service_.answer("/dana/slow/", {.status = 207,
                                    .body = "<d:multistatus xmlns:d=\"DAV:\">" + c.before_the_event +
                                            "<c:calendar-data xmlns:c=\"urn:ietf:params:xml:ns:caldav\">" + data +
                                            "</c:calendar-data></d:multistatus>",
                                    .content_type = "application/xml"});
    // new_log() reaches back to the fixture's construction and would include the refusals of
    // earlier cases, so each case measures from its own offset.
    const std::size_t logged_before = logged().size();
    // The real steady clock, because the virtual one doesn't show how long the reading took.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(titles(upcoming()), c.read ? std::vector<std::string>{"icloud:I"} : std::vector<std::string>{}) << c.what;
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << c.what;
    const std::string log = logged().substr(logged_before);
    // Checks both directions: the message must be there when the case can't be read and absent
    // when it can. The failure output is cut to 200 characters.
    EXPECT_EQ(log.find("calendar: an iCloud calendar couldn't be read: the answer isn't XML (") != std::string::npos, !c.read)
        << c.what << ": " << log.substr(0, 200);
  }
}

// References are read wherever the answer's XML may hold them: a reference to NUL, which it may
// not hold, ends neither the text nor the event, and a namespace may be declared with them.
TEST_F(Upcoming, AnICloudAnswerWithReferencesIsListedWhole) {
  struct Case {
    const char* what;
    std::string declarations;  // of the multistatus
    std::string summary;       // as the answer writes it
    std::string title;         // as listed
  };
  // The NUL reference becomes U+FFFD with the text after it kept. In the second case &#58; is a
  // colon and &#100; a d, so the declarations spell "DAV:" and "urn:ietf:params:xml:ns:caldav"
  // once decoded, and must be decoded before namespaces are compared.
  const Case cases[] = {
      {"a reference to NUL", R"(xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:caldav")", "Before&#0;after",
       "icloud:Before\uFFFDafter"},
      {"namespaces written with references", R"(xmlns:d="DAV&#58;" xmlns:c="urn:ietf:params:xml:ns:cal&#100;av")",
       "Written out", "icloud:Written out"},
  };
  connect_icloud({calendar_url("/dana/odd/")});
  for (const Case& c : cases) {
    service_.answer("/dana/odd/", {.status = 207,
                                   .body = "<d:multistatus " + c.declarations +
                                           "><d:response><d:propstat><d:prop><c:calendar-data>" +
                                           calendar_object("i", "20260101T030000Z",
                                                           "SUMMARY:" + c.summary + "\r\n") +
                                           "</c:calendar-data></d:prop></d:propstat></d:response></d:multistatus>",
                                   .content_type = "application/xml"});
    EXPECT_EQ(titles(upcoming()), std::vector<std::string>{c.title}) << c.what;
    // Covers the cases before this one too, since the log is read from the fixture's construction.
    EXPECT_EQ(new_log(), "") << c.what;
  }
}

// The token goes to the provider only over https or to this PC.
TEST_F(Upcoming, AProviderAddressInTheClearIsNotAsked) {
  connect("microsoft");
  // Overrides the Graph address for the rest of this test, with a plain http URL to another host.
  ScopedEnvironment clear("TIRNEL_GRAPH_BASE", "http://graph.example");
  // A refused address counts as one provider that can't be read: the command still resolves, with
  // an empty list and a log line for Microsoft.
  EXPECT_EQ(upcoming(), ordered_json::array());
  EXPECT_EQ(listing_requests(), 0u);
  EXPECT_NE(new_log().find("calendar: microsoft: "), std::string::npos);
}

TEST(MergeUpcoming, KeepsWhatRunsOrBeganInTheLookBackInStartOrderAndDropsNeighbouringDuplicates) {
  // All times below are relative to the same `now` the window is built from, so the cases don't
  // depend on a clock.
  const ListingWindow window = listing_window(now, 2);
  auto event = [](const char* provider, const char* title, std::int64_t start, std::int64_t end) {
    return CalendarEvent{.provider = provider, .title = title, .start = start, .end = end};
  };
  struct Case {
    const char* what;
    std::vector<std::vector<CalendarEvent>> by_provider;
    std::vector<std::string> kept;
  };
  // An ended event stays only if it began less than 30 minutes ago: 20 minutes passes, exactly 30
  // doesn't. One still running stays however early it began. Titles are compared without case, but
  // only between neighbours with the same start: Review between two Standups keeps both, and so
  // does a start one minute later.
  const Case cases[] = {
      {"ended a moment ago",
       {{event("google", "began 50 min ago", now - 50 * minute, now - 5 * minute),
         event("google", "began 20 min ago", now - 20 * minute, now - 5 * minute),
         event("google", "began 30 min ago", now - 30 * minute, now - minute),
         event("google", "running", now - 2 * hour, now + minute)}},
       {"running", "began 20 min ago"}},
      {"by start, equal starts in provider order",
       {{event("google", "b", now + 2 * hour, now + 3 * hour), event("google", "a", now + hour, now + hour)},
        {event("microsoft", "c", now + hour, now + 2 * hour)},
        {event("icloud", "d", now, now + hour)}},
       {"d", "a", "c", "b"}},
      {"the same meeting twice", {{event("google", "Standup", now, now)}, {event("microsoft", "standup", now, now)}},
       {"Standup"}},
      {"another meeting between them",
       {{event("google", "Standup", now, now)}, {event("microsoft", "Review", now, now), event("microsoft", "standup", now, now)}},
       {"Standup", "Review", "standup"}},
      {"same title at another time",
       {{event("google", "Standup", now, now)}, {event("microsoft", "Standup", now + minute, now + minute)}},
       {"Standup", "Standup"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> kept;
    for (const CalendarEvent& e : merge_upcoming(c.by_provider, window)) kept.push_back(e.title);
    EXPECT_EQ(kept, c.kept) << c.what;
  }
  // The loop above compares titles only; this checks which provider's copy survives, the one
  // listed first.
  const std::vector<CalendarEvent> twice =
      merge_upcoming({{event("google", "Standup", now, now)}, {event("microsoft", "standup", now, now)}}, window);
  // An ASSERT, because indexing an empty vector on the next line would be undefined.
  ASSERT_EQ(twice.size(), 1u);
  EXPECT_EQ(twice[0].provider, "google");
}

}  // namespace
}  // namespace tirnel::calendar
