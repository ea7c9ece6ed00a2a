// An event offered in the pill, added or dismissed from it, the main window's follow-ups,
// and the drafts made when no connected calendar can take an event: the compose pages'
// addresses and the file, kept in a folder of the user's alone.

#include <date/tz.h>

#include "actions/action_services.h"
#include "calendar/event_drafts.h"
#include "calendar/event_offer.h"
#include "calendar_fixture.h"
#include "peers/calendar_insert_service.h"
#include "runtime/virtual_clock.h"

namespace tirnel::calendar {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using settings::NewEvent;

const NewEvent lunch{.title = "Lunch & Learn: café", .date = "2025-03-14", .start = "09:30", .location = "Room 4"};
const NewEvent year_end{.title = "Holiday", .date = "2025-12-31"};

TEST(DraftAddresses, ThePagesCarryTheFormEncodedEventInLocalTime) {
  const date::time_zone& berlin = *date::locate_zone("Europe/Berlin");
  struct Case {
    NewEvent event;
    std::string outlook;
    std::string google;
  };
  const Case cases[] = {
      {lunch,
       "https://outlook.office.com/calendar/deeplink/compose?subject=Lunch+%26+Learn%3A+caf%C3%A9"
       "&startdt=2025-03-14T09%3A30%3A00%2B01%3A00&enddt=2025-03-14T10%3A30%3A00%2B01%3A00&allday=false&body="
       "&location=Room+4",
       "https://calendar.google.com/calendar/render?action=TEMPLATE&text=Lunch+%26+Learn%3A+caf%C3%A9"
       "&dates=20250314T093000/20250314T103000&details=&location=Room+4"},
      {year_end,
       "https://outlook.office.com/calendar/deeplink/compose?subject=Holiday&startdt=2025-12-31&enddt=2026-01-01"
       "&allday=true&body=&location=",
       "https://calendar.google.com/calendar/render?action=TEMPLATE&text=Holiday&dates=20251231/20260101&details="
       "&location="},
  };
  for (const Case& c : cases) {
    const EventRange range = event_range(c.event, berlin).value();
    EXPECT_EQ(outlook_draft_url(c.event, range, berlin), c.outlook);
    EXPECT_EQ(google_draft_url(c.event, range, berlin), c.google);
  }
}

class EventOffers : public CalendarTest {
 protected:
  EventOffers() {
    app_.host().on_open = nullptr;
    auto services = std::make_shared<actions::ActionServices>();
    services->calendar_status = [] { return calendar_status(); };
    app_.app().manage(services);
  }
  ~EventOffers() override { (void)take_offered_event(runtime::now_millis()); }

  void connect(const std::string& provider, bool write) {
    const nlohmann::json record{{"email", "dana@example.com"}, {"refresh_token", "stored-refresh"}, {"write", write}};
    ASSERT_TRUE(settings::store_credential("calendar:" + provider, record.dump()));
  }
  std::uint64_t offer(const NewEvent& event) {
    clock_.advance(1s);  // each offer its own id
    offer_event(app_.app(), event);
    return runtime::now_millis();
  }
  testing::CommandAnswer pill_call(const std::string& command, std::uint64_t id) {
    return app_.call(command, {{"id", id}}, "pill").value_or(testing::CommandAnswer{false, "no answer"});
  }
  // The pill's payloads since the last look.
  std::vector<nlohmann::json> pill() {
    app_.host().drain();
    const auto& events = app_.host().events_of("pill");
    std::vector<nlohmann::json> payloads;
    for (std::size_t at = seen_; at < events.size(); ++at) payloads.push_back(events[at].second);
    seen_ = events.size();
    return payloads;
  }
  bool clickable() {
    app_.host().drain();
    return !app_.host().windows.at("pill").ignores_cursor;
  }
  fs::path event_file() const { return app_.data() / "drafts" / "Tirnel event.ics"; }
  std::size_t event_posts() const {
    std::size_t count = 0;
    for (const auto& request : service_.requests()) count += request.path().starts_with("/calendar/v3/") || request.path() == "/v1.0/me/events";
    return count;
  }

  runtime::VirtualClock clock_;
  runtime::ScopedClock scoped_clock_{clock_};
  ScopedEnvironment zone_{"TZ", "Europe/Berlin"};
  peers::CalendarInsertService inserts_{service_};
  std::size_t seen_ = 0;
};

TEST_F(EventOffers, AddingGoesThroughTheCalendarAndSaysSoInThePill) {
  connect("google", true);
  const std::uint64_t id = offer(lunch);
  ASSERT_EQ(pill().size(), 1u);
  EXPECT_TRUE(clickable());
  EXPECT_EQ(pill_call("event_add", id).value, nullptr);
  EXPECT_EQ(pill(), (std::vector<nlohmann::json>{{{"state", "thinking"}, {"instruction", "adding to your calendar"}},
                                       {{"state", "toast"}, {"text", "✓ Added to your calendar"}}}));
  EXPECT_FALSE(clickable());
  EXPECT_EQ(inserts_.inserted("google").size(), 1u);
  EXPECT_NE(logged().find("calendar: event added"), std::string::npos);
  // The offer went with the first click: a second one does nothing.
  EXPECT_EQ(pill_call("event_add", id).value, nullptr);
  EXPECT_TRUE(pill().empty());
  EXPECT_EQ(inserts_.inserted("google").size(), 1u);
}

TEST_F(EventOffers, ARefusalIsShownAsAnErrorAndTheOfferIsGone) {
  connect("microsoft", true);
  inserts_.refuse("microsoft", 403);
  const std::uint64_t id = offer(lunch);
  (void)pill();
  (void)pill_call("event_add", id);
  EXPECT_EQ(pill().back(), nlohmann::json({{"state", "error"}, {"text", "Reconnect Outlook in Tirnel's Settings so it can add events."}}));
  EXPECT_FALSE(pending_event());
}

TEST_F(EventOffers, AnOlderOffersIdDoesNothingOnceANewerOneStands) {
  const std::uint64_t first = offer(lunch);
  const std::uint64_t second = offer(year_end);
  (void)pill();
  EXPECT_EQ(pill_call("event_add", first).value, nullptr);
  EXPECT_EQ(pill_call("event_dismiss", first).value, nullptr);
  EXPECT_TRUE(pill().empty());
  EXPECT_TRUE(clickable());
  ASSERT_TRUE(pending_event());
  EXPECT_EQ(pending_event()->id, second);
  EXPECT_FALSE(fs::exists(event_file()));
  EXPECT_EQ(pill_call("event_dismiss", second).value, nullptr);
  EXPECT_FALSE(pending_event());
  EXPECT_FALSE(clickable());
  EXPECT_TRUE(pill().empty());  // dismissing shows nothing
}

TEST_F(EventOffers, WithoutACalendarThatMayWriteTheMailClientsCalendarGetsADraft) {
  struct Case {
    std::vector<std::pair<const char*, bool>> connections;
    std::string setting;
    std::string page;
    std::string toast;
  };
  const Case cases[] = {
      {{{"google", false}}, "auto", "https://calendar.google.com/calendar/render?", "✓ Opened in Google Calendar. Check it and save"},
      {{{"microsoft", false}}, "auto", "https://outlook.office.com/calendar/deeplink/compose?", "✓ Opened in Outlook. Check it and save"},
      {{{"google", false}}, "outlook", "https://outlook.office.com/calendar/deeplink/compose?", "✓ Opened in Outlook. Check it and save"},
  };
  for (const Case& c : cases) {
    for (const char* provider : {"google", "microsoft"}) (void)disconnect(provider);
    for (const auto& [provider, write] : c.connections) connect(provider, write);
    app_.state().settings.lock()->email_client = c.setting;
    (void)pill_call("event_add", offer(lunch));
    EXPECT_TRUE(app_.host().opened.back().starts_with(c.page)) << app_.host().opened.back();
    EXPECT_EQ(pill(), (std::vector<nlohmann::json>{{{"state", "event"}, {"id", runtime::now_millis()}, {"event", settings::serialize_new_event(lunch)}},
                                         {{"state", "toast"}, {"text", c.toast}}}));
  }
  EXPECT_EQ(event_posts(), 0u);
  EXPECT_FALSE(fs::exists(event_file()));
}

TEST_F(EventOffers, WithNoCalendarAtAllTheFileIsWrittenInAPrivateFolderAndOpened) {
  (void)pill_call("event_add", offer(year_end));
  EXPECT_EQ(pill().back(), nlohmann::json({{"state", "toast"}, {"text", "✓ Opened in your calendar. Check it and save"}}));
  ASSERT_FALSE(app_.host().opened.empty());
  EXPECT_EQ(app_.host().opened.back(), event_file().string());
  const std::string text = testing::read_file(event_file());
  EXPECT_NE(text.find("\r\nDTSTART;VALUE=DATE:20251231\r\nDTEND;VALUE=DATE:20260101\r\nSUMMARY:Holiday\r\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("LOCATION"), std::string::npos);
  EXPECT_EQ(fs::status(event_file().parent_path()).permissions(), fs::perms::owner_all);
  EXPECT_EQ(fs::status(event_file()).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(EventOffers, ALeftoverAtTheFilesNameIsReplacedNeverWrittenThrough) {
  const fs::path elsewhere = app_.data() / "someone else's file";
  testing::write_file(elsewhere, "keep me");
  fs::create_directories(event_file().parent_path());
  fs::permissions(event_file().parent_path(), fs::perms::all);
  fs::create_symlink(elsewhere, event_file());
  (void)pill_call("event_add", offer(year_end));
  EXPECT_EQ(pill().back()["state"], "toast");
  EXPECT_EQ(testing::read_file(elsewhere), "keep me");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(event_file())));
  EXPECT_EQ(fs::status(event_file().parent_path()).permissions(), fs::perms::owner_all);
}

TEST_F(EventOffers, AFolderLinkedElsewhereIsRefusedAndNothingIsWritten) {
  const fs::path shared = app_.data() / "shared";
  fs::create_directories(shared);
  fs::create_directory_symlink(shared, event_file().parent_path());
  (void)pill_call("event_add", offer(year_end));
  const nlohmann::json shown = pill().back();
  EXPECT_EQ(shown["state"], "error");
  EXPECT_NE(shown["text"].get<std::string>().find("is not a folder of yours alone"), std::string::npos) << shown;
  EXPECT_TRUE(fs::is_empty(shared));
  EXPECT_TRUE(app_.host().opened.empty());
}

TEST_F(EventOffers, AnOpenerFailureIsShownAsTheDraftsError) {
  app_.host().fail_open = "No application is registered for this.";
  (void)pill_call("event_add", offer(year_end));
  EXPECT_EQ(pill().back(), nlohmann::json({{"state", "error"}, {"text", "Couldn't open your calendar app."}}));
  connect("google", false);
  (void)pill_call("event_add", offer(year_end));
  EXPECT_EQ(pill().back(), nlohmann::json({{"state", "error"}, {"text", "No application is registered for this."}}));
  (void)pill_call("event_add", offer({.title = "Review", .date = "2025-03-30", .start = "02:30"}));
  EXPECT_EQ(pill().back(), nlohmann::json({{"state", "error"}, {"text", std::string(kEventTimeUnusable)}}));
}

TEST_F(EventOffers, AFollowUpIsAddedOrDraftedAndTheAnswerSaysWhich) {
  connect("google", false);
  connect("microsoft", true);
  auto answer = call("calendar_add", {{"event", settings::serialize_new_event(lunch)}});
  EXPECT_TRUE(answer.resolved);
  EXPECT_EQ(answer.value, "✓ Opened in Google Calendar. Check it and save");
  EXPECT_EQ(event_posts(), 0u);

  (void)disconnect("google");
  answer = call("calendar_add", {{"event", settings::serialize_new_event(lunch)}});
  EXPECT_TRUE(answer.resolved);
  EXPECT_EQ(answer.value, "Added to your calendar");
  EXPECT_EQ(inserts_.inserted("microsoft").size(), 1u);
  EXPECT_NE(logged().find("calendar: follow-up added"), std::string::npos);

  inserts_.refuse("microsoft", 401);
  answer = call("calendar_add", {{"event", settings::serialize_new_event(lunch)}});
  EXPECT_FALSE(answer.resolved);
  EXPECT_EQ(answer.value, "Reconnect Outlook in Tirnel's Settings so it can add events.");
  EXPECT_TRUE(pill().empty());  // the main window's command shows nothing in the pill
}

TEST_F(EventOffers, OnlyMeetingLinksAndTheHelpPageAreOpened) {
  for (const char* url : {"https://zoom.us/j/123456789?pwd=abc", "https://support.apple.com/102654"}) {
    auto answer = call("calendar_open", {{"url", url}});
    EXPECT_TRUE(answer.resolved) << url;
    EXPECT_EQ(app_.host().opened.back(), url);
  }
  // The browser is handed the link as it was judged, not the text that came in.
  EXPECT_TRUE(call("calendar_open", {{"url", "https:/ZOOM.us/j/1?pwd=a#b"}}).resolved);
  EXPECT_EQ(app_.host().opened.back(), "https://ZOOM.us/j/1?pwd=a#b");
  for (const char* url : {"https://example.com/", "http://zoom.us/j/123456789", "https://support.apple.com/102654/",
                          "file:///etc/passwd", "https://evil.example\\@zoom.us/j/123"}) {
    auto answer = call("calendar_open", {{"url", url}});
    EXPECT_FALSE(answer.resolved) << url;
    EXPECT_EQ(answer.value, "That link can't be opened from here.") << url;
  }
  EXPECT_EQ(app_.host().opened.size(), 3u);
  app_.host().fail_open = "No browser.";
  EXPECT_EQ(call("calendar_open", {{"url", "https://zoom.us/j/123456789"}}).value, "No browser.");
}

}  // namespace
}  // namespace tirnel::calendar
