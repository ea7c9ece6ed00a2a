// The one meeting offer in the pill: what is sent and logged, withdrawal, and the pill's and
// the main window's commands around a taken meeting.

#include "meetings/meeting_offer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "runtime/virtual_clock.h"
#include "support/command_app.h"
#include "support/process_log.h"

namespace tirnel::meetings {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

// Drives one offer at a time through its life: offer_meeting puts it on the pill, and
// show_meeting_end, meeting_take or meeting_dismiss ends it. The tests watch the pill's payloads,
// whether it accepts clicks, and what meeting_pending then hands to the main window. An offer's id
// is the clock's milliseconds when it was made, so now() is the id of the newest offer until the
// clock is advanced. The offer on show and the taken meeting are reached without an app argument
// and would outlast a test, so the fixture clears both at its end.
calendar::CalendarEvent standup() {
  return {"google", "ev1", "Stand-up", 1767225600000, 1767227400000, {{"Ann", "ann@example.com"}}, "https://meet.example.com/a"};
}

class Offers : public ::testing::Test {
 protected:
  // The destructor's body runs before the members are destroyed, so app is still usable here.
  ~Offers() override {
    show_meeting_end(app.app());
    (void)collect_taken_meeting();
  }
  // Drains the host first so that queued payloads are counted. The result holds everything sent
  // since the test began, which is why tests compare sizes before and after a step.
  std::vector<nlohmann::json> pill() {
    app.host().drain();
    std::vector<nlohmann::json> payloads;
    for (const auto& [name, payload] : app.host().events_of("pill")) payloads.push_back(payload);
    return payloads;
  }
  bool clickable() {
    app.host().drain();
    return !app.host().windows.at("pill").ignores_cursor;
  }
  // Uses EXPECT because the fatal ASSERT checks cannot stand in a function that returns a value.
  // With no answer the check fails and a null value is returned instead of dereferencing nothing.
  nlohmann::ordered_json call(const std::string& command, nlohmann::json args = nlohmann::json::object(),
                              const std::string& window = "pill") {
    auto answer = app.call(command, std::move(args), window);
    EXPECT_TRUE(answer && answer->resolved) << command;
    return answer ? answer->value : nlohmann::ordered_json();
  }
  std::uint64_t now() const { return runtime::now_millis(); }

  runtime::VirtualClock clock;
  runtime::ScopedClock installed{clock};
  testing::CommandApp app;
};

TEST_F(Offers, ADetectedOfferNamesTheAppAndAStartingOneTheEvent) {
  testing::LogWatch log;
  offer_meeting(app.app(), "detected", DetectedApp{"Zoom", "Zoom", true}, std::nullopt);
  // Kept before the clock moves, since now() will afterwards be the second offer's id, 1000
  // higher.
  const std::uint64_t first = now();
  clock.advance(1s);
  offer_meeting(app.app(), "starting", std::nullopt, standup());
  EXPECT_EQ(pill(), (std::vector<nlohmann::json>{
                        {{"state", "meeting"}, {"kind", "detected"}, {"id", first}, {"title", nullptr}, {"app", "Zoom"}},
                        {{"state", "meeting"}, {"kind", "starting"}, {"id", now()}, {"title", "Stand-up"}, {"app", nullptr}},
                    }));
  EXPECT_TRUE(clickable());
  const std::string lines = log.new_lines();
  EXPECT_THAT(lines, HasSubstr("meeting detected: Zoom"));
  EXPECT_THAT(lines, HasSubstr("meeting starting: calendar"));
  ASSERT_TRUE(offer_on_show());
  EXPECT_EQ(offer_on_show()->id, now());
  EXPECT_FALSE(offer_on_show()->app) << "the newer offer replaced the app's";
}

TEST_F(Offers, AWithdrawalEndsTheOfferOnShowOnly) {
  // With no offer on show a withdrawal must send nothing. The doubled call further down checks the
  // same after an offer has ended: two payloads in all, not three.
  show_meeting_end(app.app());
  EXPECT_TRUE(pill().empty());
  offer_meeting(app.app(), "detected", DetectedApp{"Teams", "Teams", true}, std::nullopt);
  const std::uint64_t id = now();
  show_meeting_end(app.app());
  show_meeting_end(app.app());
  const auto sent = pill();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1], (nlohmann::json{{"state", "meeting-end"}, {"id", id}}));
  EXPECT_FALSE(clickable());
  EXPECT_FALSE(offer_on_show());
}

TEST_F(Offers, ATakenMeetingIsCollectedOnceAndTheMainWindowShownAndTold) {
  offer_meeting(app.app(), "starting", std::nullopt, standup());
  EXPECT_TRUE(clickable());
  // The command itself answers null. The meeting travels separately: the main window gets a
  // meeting-take event and fetches the meeting with meeting_pending.
  EXPECT_TRUE(call("meeting_take", {{"id", now()}}).is_null());
  app.host().drain();
  EXPECT_THAT(app.events("main"), ::testing::Contains("meeting-take"));
  EXPECT_TRUE(app.host().windows.at("main").visible);
  EXPECT_FALSE(clickable());
  EXPECT_FALSE(offer_on_show());
  EXPECT_EQ(call("meeting_pending", {}, "main"),
            nlohmann::ordered_json({{"event", calendar::serialize_calendar_event(standup())}}));
  // The first collection emptied the store, so a repeated question cannot start the same meeting
  // twice.
  EXPECT_TRUE(call("meeting_pending", {}, "main").is_null());
}

TEST_F(Offers, ATakenDetectedOfferWithoutEventHasANullEventAndOnlyTheLastTakeIsKept) {
  offer_meeting(app.app(), "starting", std::nullopt, standup());
  (void)call("meeting_take", {{"id", now()}});
  clock.advance(1s);
  offer_meeting(app.app(), "detected", DetectedApp{"Zoom", "Zoom", true}, std::nullopt);
  (void)call("meeting_take", {{"id", now()}});
  // Both takes happened without a collection in between, so Stand-up has been overwritten. An
  // object with a null event means that a meeting without an event was taken; a plain null, as on
  // the next line, means that none is waiting.
  EXPECT_EQ(call("meeting_pending", {}, "main"), nlohmann::ordered_json({{"event", nullptr}}));
  EXPECT_TRUE(call("meeting_pending", {}, "main").is_null());
}

TEST_F(Offers, AStaleIdChangesNothing) {
  offer_meeting(app.app(), "detected", DetectedApp{"Zoom", "Zoom", true}, std::nullopt);
  const std::uint64_t older = now();
  // Without this step both offers would be made in the same millisecond and share an id, and the
  // older id would not be stale.
  clock.advance(1s);
  offer_meeting(app.app(), "detected", DetectedApp{"Slack", "Slack", true}, std::nullopt);
  const std::size_t sent = pill().size();
  for (const char* command : {"meeting_take", "meeting_dismiss"}) {
    EXPECT_TRUE(call(command, {{"id", older}}).is_null()) << command;
  }
  ASSERT_TRUE(offer_on_show());
  EXPECT_EQ(offer_on_show()->app, "Slack");
  EXPECT_TRUE(clickable());
  // Neither command may send a payload for the old id, so Slack's offer stays on the pill
  // untouched.
  EXPECT_EQ(pill().size(), sent);
  EXPECT_TRUE(call("meeting_pending", {}, "main").is_null());
  EXPECT_THAT(app.events("main"), ::testing::Not(::testing::Contains("meeting-take")));
}

TEST_F(Offers, ADismissEndsTheOfferWithoutAPayload) {
  offer_meeting(app.app(), "detected", DetectedApp{"Zoom", "Zoom", true}, std::nullopt);
  const std::size_t sent = pill().size();
  EXPECT_TRUE(call("meeting_dismiss", {{"id", now()}}).is_null());
  EXPECT_FALSE(offer_on_show());
  EXPECT_FALSE(clickable());
  // Unlike show_meeting_end, a dismissal sends no meeting-end payload; only the offer and the
  // pill's clickability change.
  EXPECT_EQ(pill().size(), sent);
  EXPECT_TRUE(call("meeting_pending", {}, "main").is_null());
}

}  // namespace
}  // namespace tirnel::meetings
