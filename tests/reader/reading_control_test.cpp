// Pausing, stopping and replacing a reading from the pill, and a dictation in the middle of
// one: what the speakers play and which pill states each reading sends.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <string>
#include <vector>

#include "pill/set_pill_clickable.h"
#include "reader/read_aloud.h"
#include "reading_fixture.h"
#include "state/dictation_flags.h"
#include "state/read_aloud_state.h"

namespace tirnel::reader {
namespace {

using namespace std::chrono_literals;

// Samples 1/8, 2/8, ... as the service sends them.
std::vector<std::int16_t> eighths(int from, int to) {
  std::vector<std::int16_t> samples;
  for (int k = from; k <= to; ++k) samples.push_back(static_cast<std::int16_t>(k * 4096));
  return samples;
}

std::vector<float> as_floats(const std::vector<std::int16_t>& samples) {
  std::vector<float> values;
  for (std::int16_t sample : samples) values.push_back(static_cast<float>(sample) / 32768);
  return values;
}

bool all_silent(const std::vector<std::vector<float>>& frames) {
  for (const auto& frame : frames) {
    if (frame != std::vector<float>{0.0f}) return false;
  }
  return !frames.empty();
}

TEST_F(ReadingAloud, PausedThenStopped) {
  peer.answer("/v1/read", streamed({audio(eighths(1, 6))}));
  auto reading = start(action(long_body));
  EXPECT_EQ(played(1), as_floats(eighths(1, 1)));
  auto paused = app.call("read_pause", {}, "pill");
  ASSERT_TRUE(paused && paused->resolved);
  EXPECT_EQ(paused->value, true);
  EXPECT_TRUE(all_silent(pull(20))) << "silence from the pause on";
  ASSERT_EQ(reading.wait_for(300ms), std::future_status::timeout) << "a paused reading keeps waiting to be played";

  ASSERT_TRUE(app.call("read_stop", {}, "pill"));
  ASSERT_EQ(reading.wait_for(5s), std::future_status::ready);
  auto result = reading.get();
  EXPECT_TRUE(result) << result.error();
  EXPECT_FALSE(state::reading().load());
  app.host().drain();
  EXPECT_TRUE(pill_ignores_clicks());
  EXPECT_EQ(pill_texts(), (std::vector<std::string>{"reading:Getting it ready…", "reading:Reading aloud"}))
      << "a stopped reading sends no pill state";
}

// A stop ends a reading whose answer has stalled, before it began or half-way, without a
// word from the service.
TEST_F(ReadingAloud, AStopEndsAReadingWhoseAnswerStalls) {
  for (const bool answered : {false, true}) {
    SCOPED_TRACE(answered ? "stalled within the answer" : "stalled before the answer");
    app.host().clear_events("pill");
    StalledReading stalled;
    ASSERT_NO_FATAL_FAILURE(start_stalled(stalled, answered, audio(eighths(1, 4))));
    std::future<runtime::Status>& reading = stalled.reading;
    if (answered) {
      EXPECT_EQ(played(1), as_floats(eighths(1, 1)));
    }

    ASSERT_TRUE(app.call("read_stop", {}, "pill"));
    ASSERT_EQ(reading.wait_for(5s), std::future_status::ready) << "the stop waits for the service";
    auto result = reading.get();
    EXPECT_TRUE(result) << result.error();
    EXPECT_FALSE(state::reading().load());
    app.host().drain();
    EXPECT_TRUE(pill_ignores_clicks());
    std::vector<std::string> shown{"reading:Getting it ready…"};
    if (answered) shown.push_back("reading:Reading aloud");
    EXPECT_EQ(pill_texts(), shown) << "a stopped reading sends no pill state";
  }
}

// The first reading's answer is held back until the second one plays; it then arrives for a
// reading that is no longer current.
TEST_F(ReadingAloud, AStoppedReadingNeitherSoundsNorShowsItselfInTheNewOne) {
  for (const bool stop_first : {true, false}) {
    SCOPED_TRACE(stop_first ? "stopped, then a new reading" : "replaced by a new reading");
    app.host().clear_events("pill");
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    peers::ServiceAnswer held = streamed({audio(std::vector<std::int16_t>(200, -16384))});
    held.hold = [released] { released.wait(); };
    peer.answer_next("/v1/read", {held});
    peer.answer("/v1/read", streamed({audio(eighths(1, 4))}));
    const std::size_t before = peer.requests().size();

    auto first = start(action(long_body));
    ASSERT_TRUE(peer.wait_for_requests(before + 1));
    if (stop_first) {
      ASSERT_TRUE(app.call("read_stop", {}, "pill"));
    }
    auto second = start(action(long_body));
    ASSERT_TRUE(peer.wait_for_requests(before + 2));
    ASSERT_TRUE(eventually([&] { return pill_texts().size() == 3; }));

    release.set_value();
    ASSERT_EQ(first.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(first.get());
    app.host().drain();
    EXPECT_FALSE(pill_ignores_clicks()) << "the new reading's buttons still take clicks";
    EXPECT_TRUE(state::reading().load()) << "the new reading still plays";
    EXPECT_EQ(played(3), as_floats(eighths(1, 3)));
    EXPECT_TRUE(second.get());
    app.host().drain();
    EXPECT_TRUE(pill_ignores_clicks());
    EXPECT_EQ(pill_texts(), (std::vector<std::string>{"reading:Getting it ready…", "reading:Getting it ready…",
                                                      "reading:Reading aloud", "idle:"}));
    EXPECT_FALSE(state::reading().load());
  }
}

// A reading that ends in the instant a newer one starts: the newer one takes the pill's hold
// between the ending one's look at it and its letting go. The next click-through (a
// dictation's start, a done notice) leaves the newer reading's buttons taking clicks. The
// newer reading runs on a loop of its own, since the ending one holds a thread of the
// program's until it has started.
TEST_F(ReadingAloud, AReadingEndingAsANewOneStartsLeavesThePillToTheNewOne) {
  peer.answer_next("/v1/read", {streamed({})});
  HeldBack rest;
  peers::ServiceAnswer stalled = streamed({audio(eighths(1, 2))});
  stalled.hold = rest.wait();
  peer.answer("/v1/read", stalled);
  const std::size_t before = peer.requests().size();
  boost::asio::io_context second_loop;
  std::future<runtime::Status> second;
  std::thread second_thread;
  const std::shared_ptr<void> ends_second(nullptr, [&](void*) {
    state::reading_hold().between_look_and_let_go = nullptr;
    state::read_generation().fetch_add(1);
    rest.let_go();
    if (second_thread.joinable()) second_thread.join();
  });
  state::reading_hold().between_look_and_let_go = [&] {
    if (second.valid()) return;
    second = boost::asio::co_spawn(second_loop, read_aloud(app.app(), action(long_body)), boost::asio::use_future);
    second_thread = std::thread([&] { second_loop.run(); });
    EXPECT_TRUE(peer.wait_for_requests(before + 2)) << "the second reading never asked for its answer";
  };
  auto first = start(action(long_body));
  ASSERT_EQ(first.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(first.get());
  ASSERT_TRUE(second.valid()) << "the first reading never let go";

  pill::post_pill_clickable(app.app(), false);
  app.host().drain();
  EXPECT_FALSE(pill_ignores_clicks()) << "the new reading's pause and stop let clicks through";
  EXPECT_TRUE(state::reading_hold().held());

  ASSERT_TRUE(app.call("read_stop", {}, "pill"));
  rest.let_go();
  ASSERT_EQ(second.wait_for(5s), std::future_status::ready);
  app.host().drain();
  EXPECT_TRUE(pill_ignores_clicks()) << "the new reading held the pill past its end";
}

TEST_F(ReadingAloud, SilentWhileADictationRecordsThenOnWhereItWas) {
  runtime::VirtualClock& time = use_virtual_time();
  peer.answer("/v1/read", streamed({audio(eighths(1, 6))}));
  auto reading = start(action(long_body));
  // Playing and draining: the output thread's 100 ms look and the reading's 150 ms one.
  ASSERT_TRUE(eventually([&] { return pill_texts().size() == 2; }));
  ASSERT_TRUE(time.wait_for_pending(2));
  EXPECT_EQ(played(1), as_floats(eighths(1, 1)));

  state::listening().store(true);
  EXPECT_TRUE(all_silent(pull(20)));
  time.advance(150ms);
  ASSERT_TRUE(time.wait_for_pending(2));
  state::listening().store(false);
  EXPECT_EQ(played(1), as_floats(eighths(2, 2))) << "the reading kept its place";

  // The reading's next look sees the dictation over; its pill comes back 2.5 s later.
  time.advance(150ms);
  ASSERT_TRUE(time.wait_for_pending(3));
  for (int step = 0; step < 20; ++step) {
    time.advance(100ms);
    ASSERT_TRUE(time.wait_for_pending(3));
  }
  EXPECT_EQ(pill_texts().size(), 2u) << "not before 2.5 s";
  for (int step = 0; step < 10 && pill_texts().size() == 2; ++step) {
    time.advance(100ms);
    eventually([&] { return pill_texts().size() > 2 || time.pending() >= 3; });
  }
  ASSERT_TRUE(eventually([&] { return pill_texts().size() == 3; }));
  EXPECT_EQ(pill_texts().back(), "reading:Reading aloud");

  EXPECT_EQ(played(3), as_floats(eighths(3, 5)));
  ASSERT_TRUE(eventually([&] {
    if (reading.wait_for(0ms) == std::future_status::ready) return true;
    if (time.wait_for_pending(1, 5ms)) time.advance(150ms);
    return false;
  }));
  EXPECT_TRUE(reading.get());
  EXPECT_EQ(pill_texts().back(), "idle:");
}

// A reading that gets under way while the user dictates leaves the pill to the recording; its
// state shows once the recording is over: 2.5 s after the reading sees it end while it plays, at
// once when it ends before the speakers have started.
TEST_F(ReadingAloud, AReadingStartedDuringADictationShowsItselfAfterIt) {
  struct Case {
    const char* ends;
    runtime::Duration speakers_start;
    // What is pending at that moment, by how long until each is due.
    std::vector<runtime::Duration> waits;
  };
  const Case cases[] = {
      // The output thread's 100 ms look and the reading's 150 ms one.
      {"while the reading drains", 0ms, {100ms, 150ms}},
      // The speakers' 1 s and the reading's 5 s wait for them.
      {"while the speakers start", 1s, {1s, 5s}},
  };
  runtime::VirtualClock& time = use_virtual_time();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ends);
    app.host().clear_events("pill");
    const std::string name = std::string("speakers ") + c.ends;
    speakers.add_output(name, {1, 24000, platform::SampleFormat::f32}).output_delay = c.speakers_start;
    speakers.set_default_output(name);
    device = name;
    peer.answer("/v1/read", streamed({audio(eighths(1, 6))}));
    state::listening().store(true);
    auto reading = start(action(long_body));
    ASSERT_TRUE(eventually([&] { return time.pending_delays() == c.waits; }));
    EXPECT_EQ(pill_texts(), std::vector<std::string>{}) << "shown over the recording";

    state::listening().store(false);
    ASSERT_TRUE(eventually([&] {
      if (!pill_texts().empty()) return true;
      if (time.wait_for_pending(2, 5ms)) time.advance(100ms);
      return false;
    }));
    EXPECT_EQ(pill_texts(), std::vector<std::string>{"reading:Reading aloud"});

    state::read_generation().fetch_add(1);
    ASSERT_TRUE(eventually([&] {
      if (reading.wait_for(0ms) == std::future_status::ready) return true;
      if (time.wait_for_pending(1, 5ms)) time.advance(150ms);
      return false;
    }));
    EXPECT_TRUE(reading.get());
    ASSERT_TRUE(eventually([&] {  // its output thread's last look, which the next case must not see
      if (speakers.open_streams(device) == 0) return true;
      time.advance(100ms);
      return false;
    }));
  }
}

TEST_F(ReadingAloud, TheReadingsPillComesBackOnlyForTheReadingThatStillPlays) {
  struct Case {
    const char* what;
    bool paused, recording, superseded, ended;
    std::vector<std::string> pill;
  };
  const std::vector<Case> cases = {
      {"playing", false, false, false, false, {"reading:Reading aloud"}},
      {"paused", true, false, false, false, {"reading:Paused"}},
      {"another dictation records", false, true, false, false, {}},
      {"a newer reading", false, false, true, false, {}},
      {"the reading has ended", false, false, false, true, {}},
  };
  runtime::VirtualClock& time = use_virtual_time();
  for (const Case& c : cases) {
    app.host().clear_events("pill");
    const std::uint64_t generation = state::read_generation().fetch_add(1) + 1;
    state::reading().store(!c.ended);
    state::read_paused().store(c.paused);
    state::listening().store(c.recording);
    if (c.superseded) state::read_generation().fetch_add(1);
    auto shown = std::async(std::launch::async, [&] { testing::run_task(show_reading_state(app.app(), generation)); });
    ASSERT_TRUE(time.wait_for_pending(1));
    time.advance(2499ms);
    EXPECT_TRUE(pill_texts().empty()) << c.what;
    time.advance(1ms);
    shown.get();
    EXPECT_EQ(pill_texts(), c.pill) << c.what;
  }
  state::reading().store(false);
}

}  // namespace
}  // namespace tirnel::reader
