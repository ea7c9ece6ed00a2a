// Adding an event through the first connected calendar: the bodies Google Calendar and
// Microsoft Graph receive, which connection may write, how refusals read, and iCloud's PUTs
// against a real CalDAV server and a scripted one.

#include "calendar/add_event.h"
#include "calendar_fixture.h"
#include "peers/calendar_insert_service.h"
#include "radicale_fixture.h"
#include "support/run_task.h"

namespace tirnel::calendar {
namespace {

using settings::NewEvent;

const NewEvent budget_review{.title = "Budget review",
                             .date = "2025-06-02",
                             .start = "09:30",
                             .end = "10:15",
                             .location = "Room 4",
                             .notes = "Bring figures"};
const NewEvent holiday{.title = "Holiday", .date = "2025-12-31"};

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

class AddEvent : public CalendarTest {
 protected:
  void connect(const std::string& provider, nlohmann::json write = true) {
    nlohmann::json record{{"email", "dana@example.com"}, {"refresh_token", "stored-refresh"}};
    if (!write.is_null()) record["write"] = write;
    ASSERT_TRUE(settings::store_credential("calendar:" + provider, record.dump()));
  }
  std::string add(NewEvent event) {
    runtime::Status added = testing::run_task(add_event(app_.state().http, std::move(event)));
    return added ? std::string() : added.error();
  }
  // The bodies POSTed to `path`, as sent.
  std::vector<std::string> posted(const std::string& path) const {
    std::vector<std::string> bodies;
    for (const auto& request : service_.requests()) {
      if (request.path() == path) bodies.push_back(request.body);
    }
    return bodies;
  }
  std::size_t event_requests() const {
    return posted("/calendar/v3/calendars/primary/events").size() + posted("/v1.0/me/events").size();
  }

  ScopedEnvironment zone_{"TZ", "Europe/Berlin"};
  peers::CalendarInsertService inserts_{service_};
};

TEST_F(AddEvent, GoogleAndGraphReceiveTheirBodiesInUtcWithTheBearerToken) {
  struct Case {
    const char* provider;
    NewEvent event;
    const char* path;
    const char* body;
  };
  const Case cases[] = {
      {"google", budget_review, "/calendar/v3/calendars/primary/events",
       R"({"description":"Bring figures","end":{"dateTime":"2025-06-02T08:15:00+00:00"},"location":"Room 4",)"
       R"("start":{"dateTime":"2025-06-02T07:30:00+00:00"},"summary":"Budget review"})"},
      {"google", holiday, "/calendar/v3/calendars/primary/events",
       R"({"end":{"date":"2026-01-01"},"start":{"date":"2025-12-31"},"summary":"Holiday"})"},
      {"microsoft", budget_review, "/v1.0/me/events",
       R"({"body":{"content":"Bring figures","contentType":"text"},"end":{"dateTime":"2025-06-02T08:15:00",)"
       R"("timeZone":"UTC"},"isAllDay":false,"location":{"displayName":"Room 4"},"start":{"dateTime":)"
       R"("2025-06-02T07:30:00","timeZone":"UTC"},"subject":"Budget review"})"},
      {"microsoft", holiday, "/v1.0/me/events",
       R"({"end":{"dateTime":"2026-01-01T00:00:00","timeZone":"UTC"},"isAllDay":true,"start":{"dateTime":)"
       R"("2025-12-31T00:00:00","timeZone":"UTC"},"subject":"Holiday"})"},
  };
  for (const Case& c : cases) {
    for (const char* provider : {"google", "microsoft"}) (void)disconnect(provider);
    connect(c.provider);
    const std::size_t before = posted(c.path).size();
    EXPECT_EQ(add(c.event), "") << c.provider << " " << c.event.title;
    ASSERT_EQ(posted(c.path).size(), before + 1) << c.provider;
    EXPECT_EQ(posted(c.path).back(), c.body) << c.provider << " " << c.event.title;
    const auto inserted = inserts_.inserted(c.provider);
    ASSERT_FALSE(inserted.empty());
    EXPECT_TRUE(inserted.back().token.starts_with("access-")) << inserted.back().token;
  }
}

TEST_F(AddEvent, OnlyTheFirstConnectedCalendarCountsAndItMustBeAllowedToWrite) {
  struct Case {
    std::vector<std::pair<const char*, nlohmann::json>> connections;
    const char* answer;
  };
  const Case cases[] = {
      {{}, "Connect a calendar in Tirnel's Settings to add events."},
      {{{"google", nullptr}, {"microsoft", true}}, "Reconnect Google Calendar in Tirnel's Settings so it can add events."},
      {{{"google", "true"}, {"icloud", true}}, "Reconnect Google Calendar in Tirnel's Settings so it can add events."},
      {{{"microsoft", false}}, "Reconnect Outlook in Tirnel's Settings so it can add events."},
  };
  for (const Case& c : cases) {
    for (const char* provider : {"google", "microsoft", "icloud"}) (void)disconnect(provider);
    for (const auto& [provider, write] : c.connections) connect(provider, write);
    EXPECT_EQ(write_access_notice().error(), c.answer);
    EXPECT_EQ(add(budget_review), c.answer);
  }
  EXPECT_EQ(event_requests(), 0u);
}

TEST_F(AddEvent, AnUnreadableTimeIsRefusedBeforeAnythingIsSent) {
  connect("google");
  EXPECT_EQ(add({.title = "Review", .date = "2025-13-01", .start = "09:00"}), kEventTimeUnusable);
  EXPECT_EQ(add({.title = "Review", .date = "2025-03-30", .start = "02:30"}), kEventTimeUnusable);
  EXPECT_TRUE(service_.requests().empty());
}

TEST_F(AddEvent, ARefusalAsksToReconnectOnlyWhenTheProviderDeniedAccess) {
  struct Case {
    const char* provider;
    unsigned status;
    const char* answer;
  };
  const Case cases[] = {
      {"google", 401, "Reconnect Google Calendar in Tirnel's Settings so it can add events."},
      {"google", 403, "Reconnect Google Calendar in Tirnel's Settings so it can add events."},
      {"microsoft", 403, "Reconnect Outlook in Tirnel's Settings so it can add events."},
      {"microsoft", 500, "Your calendar didn't take the event. Try again in a moment."},
      {"google", 409, "Your calendar didn't take the event. Try again in a moment."},
  };
  for (const Case& c : cases) {
    for (const char* provider : {"google", "microsoft"}) (void)disconnect(provider);
    connect(c.provider);
    inserts_.refuse(c.provider, c.status);
    EXPECT_EQ(add(budget_review), c.answer) << c.provider << " " << c.status;
    EXPECT_NE(logged().find(fmt::format("calendar: {} didn't add the event ({})", c.provider, c.status)),
              std::string::npos);
  }
}

TEST_F(AddEvent, AnAnswerThatNeverComesOrATokenThatCantBeHadSaysSo) {
  connect("microsoft");
  service_.answer("/v1.0/me/events", {.way = peers::ServiceAnswer::Way::drop});
  EXPECT_EQ(add(budget_review), "Couldn't reach your calendar.");
  // A stored connection without a refresh token can't give one: the user is asked to connect.
  (void)disconnect("microsoft");
  ASSERT_TRUE(settings::store_credential("calendar:microsoft", R"({"write":true})"));
  EXPECT_EQ(add(budget_review), "Connect a calendar in Tirnel's Settings to add events.");
  EXPECT_TRUE(inserts_.inserted("microsoft").empty());
}

// An answer is read only so far: beyond the cloud client's limit it counts as none.
TEST_F(AddEvent, AnAnswerBeyondTheLimitIsNoAnswer) {
  for (const auto& [provider, path] : {std::pair{"google", "/calendar/v3/calendars/primary/events"},
                                       {"microsoft", "/v1.0/me/events"}}) {
    for (const char* connected : {"google", "microsoft"}) (void)disconnect(connected);
    connect(provider);
    service_.answer(path, {.status = 201, .body = R"({"id":"e1"})" + std::string(4 * 1024 * 1024, ' ')});
    EXPECT_EQ(add(budget_review), "Couldn't reach your calendar.") << provider;
  }
}

TEST_F(AddEvent, TheBearerTokenIsNeverSentInTheClearOverTheNetwork) {
  connect("microsoft");
  ScopedEnvironment elsewhere("TIRNEL_GRAPH_BASE", "http://graph.example");
  EXPECT_EQ(add(budget_review), "Couldn't reach your calendar.");
  EXPECT_NE(logged().find("calendar: microsoft events address is neither https nor this PC; nothing sent"),
            std::string::npos);
}


// iCloud against a real CalDAV server: the event lands and reads back in UTC.
class ICloudAdd : public RadicaleTest {
 protected:
  static void SetUpTestSuite() {
    if (!start_server({dana})) return;
    auto made = server_->make_calendar(dana, "work", {"VEVENT"});
    ASSERT_TRUE(made) << made.error();
  }

  void store(const std::string& password) {
    const nlohmann::json record{{"email", dana.user}, {"password", password}, {"calendars", {calendar("work")}}};
    ASSERT_TRUE(settings::store_credential("calendar:icloud", record.dump()));
  }
  testing::CommandAnswer add_follow_up(const NewEvent& event) {
    return app_.call("calendar_add", {{"event", settings::serialize_new_event(event)}})
        .value_or(testing::CommandAnswer{false, "no answer"});
  }
  std::string read_back() {
    auto text = server_->calendar_text(dana, "work");
    EXPECT_TRUE(text) << (text ? "" : text.error());
    return text ? *text : "";
  }

  ScopedEnvironment zone_{"TZ", "America/New_York"};
};

TEST_F(ICloudAdd, AFollowUpLandsInTheCalendarWithItsUtcTimes) {
  store(dana.password);
  const auto answer =
      add_follow_up({.title = "Send the deck, with notes", .date = "2025-11-02", .start = "01:30", .end = "02:45"});
  EXPECT_TRUE(answer.resolved);
  EXPECT_EQ(answer.value, "Added to your calendar");
  const std::string calendar_text = read_back();
  // 01:30 is passed twice that night in New York: its first passing is 05:30 UTC.
  EXPECT_NE(calendar_text.find("DTSTART:20251102T053000Z"), std::string::npos) << calendar_text;
  EXPECT_NE(calendar_text.find("DTEND:20251102T074500Z"), std::string::npos) << calendar_text;
  EXPECT_NE(calendar_text.find("SUMMARY:Send the deck\\, with notes"), std::string::npos) << calendar_text;
  EXPECT_NE(calendar_text.find("@tirnel"), std::string::npos) << calendar_text;
}

TEST_F(ICloudAdd, AWrongPasswordStopsWithItsSentence) {
  store("wrong-password");
  EXPECT_EQ(add_follow_up(holiday).value,
            "iCloud didn't accept your app-specific password. Connect it again in Settings.");
  EXPECT_EQ(read_back().find("Holiday"), std::string::npos);
}

// Statuses a real server gives only in states a test can't easily make: a scripted one.
class ICloudPuts : public ::testing::Test {
 protected:
  ICloudPuts() { (void)log_file(); }
  void store(std::vector<std::string> folders) {
    nlohmann::json calendars = nlohmann::json::array();
    for (const std::string& folder : folders) calendars.push_back(service_.base_address() + folder);
    const nlohmann::json record{{"email", dana.user}, {"password", dana.password}, {"calendars", calendars}};
    ASSERT_TRUE(settings::store_credential("calendar:icloud", record.dump()));
  }
  void answer(const std::string& folder, unsigned status) {
    service_.route(folder, [status](const peers::CloudRequest&) { return peers::ServiceAnswer{.status = status, .body = ""}; });
  }
  std::string add() {
    runtime::Status added = testing::run_task(add_event(client_, budget_review));
    return added ? std::string() : added.error();
  }

  platform_fake::FakeCredentialStore store_;
  platform::ScopedCredentialStore scoped_store_{store_};
  ScopedEnvironment zone_{"TZ", "Europe/Berlin"};
  peers::CloudService service_{peers::CloudService::Transport::tls};
  ScopedEnvironment root_{"TIRNEL_ICLOUD_ROOT", service_.base_address()};
  std::shared_ptr<const http::Client> client_ = *http::Client::create({.trusted_certificates = service_.certificate()});
};

TEST_F(ICloudPuts, ARefusedCalendarPassesTheSameEventToTheNextWithoutItsTrailingSlash) {
  for (unsigned refusal : {412u, 403u}) {
    const std::string first = fmt::format("/first-{}", refusal), second = fmt::format("/second-{}", refusal);
    store({first + "//", second});
    answer(first + "/", refusal);
    answer(second + "/", 201);
    const std::size_t before = service_.requests().size();
    EXPECT_EQ(add(), "") << refusal;
    const auto requests = service_.requests();
    ASSERT_EQ(requests.size(), before + 2) << refusal;
    const peers::CloudRequest& refused = requests[before];
    const peers::CloudRequest& taken = requests[before + 1];
    EXPECT_EQ(refused.method, "PUT");
    ASSERT_TRUE(refused.path().starts_with(first + "/") && refused.path().ends_with("@tirnel.ics")) << refused.path();
    const std::string file = refused.path().substr(first.size() + 1);
    EXPECT_EQ(file.size(), 24 + std::string("@tirnel.ics").size()) << file;
    EXPECT_EQ(taken.path(), second + "/" + file);
    EXPECT_EQ(taken.body, refused.body);
    EXPECT_EQ(taken.header("If-None-Match"), "*");
    EXPECT_EQ(taken.header("Content-Type"), "text/calendar; charset=utf-8");
    EXPECT_TRUE(taken.header("Authorization").value_or("").starts_with("Basic "));
    EXPECT_NE(taken.body.find("DTSTART:20250602T073000Z\r\n"), std::string::npos) << taken.body;
    EXPECT_NE(logged().find(fmt::format("calendar: iCloud didn't take the event ({})", refusal)), std::string::npos);
  }
}

TEST_F(ICloudPuts, AConnectionRecordThatIsNoObjectAsksForAConnection) {
  ASSERT_TRUE(settings::store_credential("calendar:icloud", "[1]"));
  EXPECT_EQ(add(), "Connect a calendar in Tirnel's Settings to add events.");
  EXPECT_TRUE(service_.requests().empty());
}

TEST_F(ICloudPuts, APasswordRefusalStopsAtOnce) {
  store({"/refusing", "/taking"});
  answer("/refusing/", 401);
  answer("/taking/", 201);
  EXPECT_EQ(add(), "iCloud didn't accept your app-specific password. Connect it again in Settings.");
  EXPECT_EQ(service_.requests().size(), 1u);
}

TEST_F(ICloudPuts, AtMostThreeCalendarsAreTried) {
  store({"/one", "/two", "/three", "/four"});
  for (const char* folder : {"/one/", "/two/", "/three/", "/four/"}) answer(folder, 500);
  const std::size_t logged_before = occurrences(logged(), "calendar: iCloud didn't take the event (500)");
  EXPECT_EQ(add(), "iCloud didn't let Tirnel add the event.");
  EXPECT_EQ(service_.requests().size(), 3u);
  EXPECT_EQ(occurrences(logged(), "calendar: iCloud didn't take the event (500)"), logged_before + 3);
  // No calendar answers at all: the PUT can't be sent.
  store({"/gone"});
  service_.route("/gone/", [](const peers::CloudRequest&) { return peers::ServiceAnswer{.way = peers::ServiceAnswer::Way::drop}; });
  EXPECT_EQ(add(), "Couldn't reach iCloud.");
}

}  // namespace
}  // namespace tirnel::calendar
