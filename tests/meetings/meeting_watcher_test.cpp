// The watcher's ticks on the virtual clocks over a scripted system and calendar: when a call
// or a starting event is offered, when the offer is withdrawn, and when nothing is offered.

#include "meetings/watch_meetings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <tuple>

#include "meetings/meeting_offer.h"
#include "platform_fake/fake_meeting_platform.h"
#include "runtime/virtual_clock.h"
#include "support/command_app.h"
#include "support/process_log.h"
#include "support/run_task.h"

namespace tirnel::meetings {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

// Steps a MeetingWatcher through virtual seconds and compares what reaches the pill with short
// text lines. The watcher gets its detection, note-taking state and calendar through the callbacks
// of inputs(), which read the fixture's members, so a test changes the world by setting a member
// between ticks. A test first scripts recorders or events, then calls tick() or run_for(), then
// shown(), which returns only what is new since its last call. The offer and the taken meeting
// outlast a watcher, so the destructor clears them.
class Watcher : public ::testing::Test {
 protected:
  ~Watcher() override {
    show_meeting_end(app.app());
    (void)collect_taken_meeting();
  }

  // The callbacks capture this and read the flags when called, not when built, so failing, noting
  // and connected can be flipped in the middle of a run. Any further watcher built from inputs()
  // shares the fixture's detector and fetch counter.
  WatchInputs inputs() {
    return {.detect = [this] { return failing ? throw std::runtime_error("gone") : detector.detect(); },
            .capture_running = [this] { return noting; },
            .calendar_connected = [this] { return connected; },
            .upcoming_events = [this]() -> boost::asio::awaitable<std::vector<calendar::CalendarEvent>> {
              ++fetches;
              co_return events;
            }};
  }
  void record(std::vector<std::string> executables) {
    std::vector<platform::Recorder> recorders;
    for (std::string& executable : executables) recorders.push_back({100, std::move(executable)});
    system.set_recorders(std::move(recorders));
  }
  // Draining after the tick delivers queued payloads to the host, where shown() looks for them;
  // shown() does not drain by itself.
  void tick() {
    testing::run_task(watcher.tick());
    app.host().drain();
  }
  // Ticks once a second, `seconds` times.
  void run_for(int seconds) {
    // The clock moves before the tick, so run_for(n) ticks at 1 to n seconds from now and not at
    // the present moment. Tests that need a tick at t = 0 call tick() first.
    for (int i = 0; i < seconds; ++i) {
      clock.advance(1s);
      tick();
    }
  }
  // The pill's payloads since the last look, as "meeting Zoom", "meeting-end", ...
  std::vector<std::string> shown() {
    // looked stays where the last call stopped, so each payload is reported once and an empty
    // result means that nothing was sent in between.
    std::vector<std::string> out;
    const auto& all = app.host().events_of("pill");
    for (; looked < all.size(); ++looked) {
      const nlohmann::json& payload = all[looked].second;
      std::string line = payload["state"].get<std::string>();
      if (line == "meeting") {
        line += " " + payload["kind"].get<std::string>();
        line += " " + (payload["app"].is_null() ? std::string("-") : payload["app"].get<std::string>());
        line += " " + (payload["title"].is_null() ? std::string("-") : payload["title"].get<std::string>());
      }
      out.push_back(line);
    }
    return out;
  }
  std::int64_t now_ms() const { return static_cast<std::int64_t>(runtime::now_millis()); }
  // The id is made from the start time, so events with different starts get different ids. Each
  // lasts 30 minutes, 1,800,000 ms.
  calendar::CalendarEvent event_at(std::int64_t start, bool with_link = true) {
    return {"google", "ev" + std::to_string(start), "Planning", start, start + 30 * 60'000, {},
            with_link ? std::optional<std::string>("https://meet.example.com/x") : std::nullopt};
  }

  runtime::VirtualClock clock;
  runtime::ScopedClock installed{clock};
  platform_fake::FakeMeetingPlatform system;
  platform::ScopedMeetingPlatform use_system{system};
  testing::CommandApp app;
  MeetingDetector detector;
  bool failing = false;
  bool noting = false;
  bool connected = false;
  int fetches = 0;
  std::vector<calendar::CalendarEvent> events;
  std::size_t looked = 0;
  // Declared last because it needs app when it is built; it is also destroyed first, while the
  // members its callbacks use still exist.
  MeetingWatcher watcher{app.app(), inputs()};
};

using Shown = std::vector<std::string>;

TEST_F(Watcher, ACallIsOfferedOnceAndWithdrawnAfter45Seconds) {
  testing::LogWatch log;
  record({"zoom"});
  tick();
  EXPECT_EQ(shown(), Shown{"meeting detected Zoom -"});
  // The tick at t = 44 must still leave the offer up; the one at t = 45 withdraws it.
  run_for(44);
  EXPECT_EQ(shown(), Shown{});
  run_for(1);
  EXPECT_EQ(shown(), Shown{"meeting-end"});
  run_for(60);
  EXPECT_EQ(shown(), Shown{}) << "Zoom kept recording: the same call";
  const std::string lines = log.new_lines();
  EXPECT_EQ(lines.find("meeting detected: Zoom"), lines.rfind("meeting detected: Zoom"));
}

TEST_F(Watcher, AnOfferIsWithdrawn10SecondsAfterItsAppWasLastSeenAndACallAfter15SecondsAwayIsNew) {
  record({"zoom"});
  tick();  // t = 0
  // Zoom is last seen at t = 4, and the later times count from there: 10 s away at t = 14 ends the
  // offer, 15 s away at t = 19 ends the call.
  run_for(4);
  record({});
  run_for(9);  // t = 13: last seen 9 s ago
  EXPECT_EQ(shown(), Shown{"meeting detected Zoom -"});
  run_for(1);
  EXPECT_EQ(shown(), Shown{"meeting-end"});
  run_for(5);  // t = 19: seen 15 s ago, forgotten
  record({"zoom"});
  run_for(1);
  EXPECT_EQ(shown(), Shown{"meeting detected Zoom -"});
}

TEST_F(Watcher, ACallBackWithin15SecondsIsTheSameCall) {
  record({"zoom"});
  tick();  // t = 0
  record({});
  // The offer goes at t = 10, but the call is remembered. The next tick, at t = 15, finds zoom
  // again exactly 15 s after it was last seen and still takes it for the same call; forgetting it
  // needs a tick at that age without the app.
  run_for(14);
  record({"zoom"});
  run_for(30);
  EXPECT_EQ(shown(), (Shown{"meeting detected Zoom -", "meeting-end"}));
}

TEST_F(Watcher, ADismissedCallIsOfferedAgainOnlyAfter15SecondsAway) {
  record({"teams"});
  tick();
  EXPECT_EQ(shown(), Shown{"meeting detected Teams -"});
  ASSERT_TRUE(offer_on_show());
  ASSERT_TRUE(app.call("meeting_dismiss", {{"id", offer_on_show()->id}}, "pill"));
  // Teams is still recording throughout, so the dismissed call must stay quiet. It is last seen at
  // t = 30, forgotten at t = 45 and offered as new at t = 46.
  run_for(30);
  record({});
  run_for(15);
  record({"teams"});
  run_for(1);
  EXPECT_EQ(shown(), Shown{"meeting detected Teams -"}) << "dismissing sends nothing; the new call is offered";
}

TEST_F(Watcher, AnUnrecognisedBrowserIsOfferedOnlyDuringACalendarEvent) {
  record({"chromium"});
  run_for(3);
  EXPECT_EQ(shown(), Shown{});

  MeetingDetector fresh;
  connected = true;
  events = {event_at(now_ms() + 2 * 60'000)};  // current: 5 minutes before its start
  // A new watcher reads the calendar on its first tick. The fixture's watcher has already tried
  // without a connection and would not try again for 60 s.
  MeetingWatcher during(app.app(), inputs());
  testing::run_task(during.tick());
  app.host().drain();
  EXPECT_EQ(shown(), Shown{"meeting detected Chrome Planning"});
  ASSERT_TRUE(offer_on_show());
  ASSERT_TRUE(offer_on_show()->event);
  // The event it carried is not offered again as starting.
  for (int i = 0; i < 200; ++i) {
    clock.advance(1s);
    testing::run_task(during.tick());
  }
  app.host().drain();
  EXPECT_EQ(shown(), Shown{"meeting-end"});
}

TEST_F(Watcher, AStartingEventWithALinkOrPeopleIsOfferedOnceFromAMinuteBefore) {
  connected = true;
  // At t = 0 the start is 61 s away, too early; at t = 1 it is 60 s away and offered. Review
  // starts 1 ms later, so at t = 1 it is 60,001 ms away and has to wait for t = 2.
  const std::int64_t start = now_ms() + 61'000;
  calendar::CalendarEvent with_people = event_at(start + 1, false);
  with_people.attendees = {{"Ann", "ann@example.com"}};
  with_people.title = "Review";
  events = {event_at(start, false), event_at(start), with_people};
  tick();
  EXPECT_EQ(shown(), Shown{});
  run_for(1);
  EXPECT_EQ(shown(), Shown{"meeting starting - Planning"});
  run_for(1);
  EXPECT_EQ(shown(), Shown{"meeting starting - Review"}) << "the next one replaces it";
  // The 45 s count from Review's own offer at t = 2, not from the one it replaced. The replacement
  // itself sent no meeting-end.
  run_for(45);
  EXPECT_EQ(shown(), Shown{"meeting-end"});
  run_for(200);
  EXPECT_EQ(shown(), Shown{}) << "each event once; one with neither link nor people never";
}

// Events without an id (iCloud's without a UID) and the occurrences of one repeating event,
// which share their id, are each a meeting of their own.
TEST_F(Watcher, EventsWithoutAnIdOrWithTheSameIdAreOfferedEachInTurn) {
  connected = true;
  const std::int64_t start = now_ms() + 60'000;
  std::vector<calendar::CalendarEvent> listed;
  // The starts lie 1, 4, 7 and 10 minutes ahead. Were events remembered by id alone, Review would
  // pass for Standup and the second Sync for the first, and both would be lost.
  for (auto [id, title, at] : {std::tuple{"", "Standup", start}, {"", "Review", start + 3 * 60'000},
                               {"daily", "Sync", start + 6 * 60'000}, {"daily", "Sync", start + 9 * 60'000}}) {
    calendar::CalendarEvent event = event_at(at);
    event.provider = "icloud";
    event.id = id;
    event.title = title;
    listed.push_back(std::move(event));
  }
  events = listed;
  tick();
  EXPECT_EQ(shown(), Shown{"meeting starting - Standup"});
  std::vector<std::string> offered;
  // Twelve minutes take the clock past the last start at 10 minutes. Withdrawals are dropped from
  // the list, since only the order of the offers matters here.
  for (int minute = 0; minute < 12; ++minute) {
    run_for(60);
    for (std::string& line : shown()) {
      if (line != "meeting-end") offered.push_back(std::move(line));
    }
  }
  EXPECT_EQ(offered, (Shown{"meeting starting - Review", "meeting starting - Sync", "meeting starting - Sync"}));
}

TEST_F(Watcher, AStartingEventIsOfferedUpTo90SecondsAfterItsStart) {
  connected = true;
  // The two events lie on either side of the limit: 90,000 ms after its start is still offered,
  // 91,000 ms is not.
  events = {event_at(now_ms() - 90'000), event_at(now_ms() - 91'000)};
  events[1].title = "Late";
  tick();
  EXPECT_EQ(shown(), Shown{"meeting starting - Planning"});
  run_for(100);
  EXPECT_EQ(shown(), Shown{"meeting-end"});
}

TEST_F(Watcher, TheCalendarIsReadEvery60SecondsAndOnlyWhenConnected) {
  tick();
  // Attempts fall at t = 0, 60 and 120 and all find no connection. A failed attempt uses up its
  // turn, so after connecting, the first fetch comes at t = 180 and the second at t = 240.
  run_for(120);
  EXPECT_EQ(fetches, 0);
  // The attempt at 120 s found no connection; the next one is 60 s later.
  connected = true;
  run_for(59);
  EXPECT_EQ(fetches, 0);
  run_for(1);
  EXPECT_EQ(fetches, 1);
  run_for(59);
  EXPECT_EQ(fetches, 1);
  run_for(1);
  EXPECT_EQ(fetches, 2);
}

TEST_F(Watcher, NothingIsOfferedWhileNotesAreTakenNorForTheCallTheyNoted) {
  record({"zoom"});
  tick();
  noting = true;
  // Teams starts during the notes and is never offered, not even afterwards: calls seen while
  // notes are taken count as known, so both are old calls when noting ends.
  record({"zoom", "teams"});
  run_for(1);
  EXPECT_EQ(shown(), (Shown{"meeting detected Zoom -", "meeting-end"}));
  run_for(30);
  noting = false;
  run_for(30);
  EXPECT_EQ(shown(), Shown{});
  EXPECT_EQ(fetches, 0);
}

TEST_F(Watcher, DetectionOffWithdrawsTheOfferAndDetectsNothing) {
  record({"zoom"});
  tick();
  app.state().settings.lock()->meeting_detect = false;
  // Taken before the next tick, so that the equal count at the end proves the system was not asked
  // for recorders at all while detection was off.
  const int queries = system.recorder_queries();
  run_for(1);
  record({"slack"});
  run_for(30);
  EXPECT_EQ(shown(), (Shown{"meeting detected Zoom -", "meeting-end"}));
  EXPECT_EQ(system.recorder_queries(), queries);
}

TEST_F(Watcher, AFailedDetectionCountsAsNothingFound) {
  record({"zoom"});
  tick();
  failing = true;
  // detect now throws on each tick, and the watcher must carry on. Zoom was last seen at t = 0, so
  // the offer ends at t = 10 just as if the app had stopped recording.
  run_for(10);
  EXPECT_EQ(shown(), (Shown{"meeting detected Zoom -", "meeting-end"}));
  failing = false;
  run_for(1);
  EXPECT_EQ(shown(), Shown{}) << "seen 11 s ago: still the same call";
}

}  // namespace
}  // namespace tirnel::meetings
