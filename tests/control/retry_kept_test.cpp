// Kept dictations tried again through the pill's retry button, on the fake microphone, the
// local cloud peer and the virtual clock: the re-stream, its feeding pace, the failures that
// keep the audio again, a retry while busy, and the window brought back to the front.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "control/retry_kept.h"
#include "pipeline/dictation_fixture.h"
#include "pipeline/kept_dictations.h"
#include "pipeline/recording_session.h"
#include "runtime/async_runtime.h"
#include "support/process_log.h"

namespace tirnel::control {
namespace {

using namespace std::chrono_literals;
using peers::ListenFrame;
using peers::Received;
using peers::text_frame;
using ::testing::HasSubstr;

constexpr const char* kept_summary = R"({"type":"summary","cost":0,"turn":"t-1","text":"hello from the cloud"})";
constexpr const char* refused = R"({"type":"error","message":"The speech service is busy."})";

class RetryKept : public pipeline::DictationTest {
 protected:
  ~RetryKept() override { EXPECT_TRUE(pump([&] { return !state().busy.load(); })); }

  bool pump(const std::function<bool()>& done) {
    return pipeline::eventually([&] {
      if (done()) return true;
      clock.advance(5ms);
      return false;
    });
  }
  // The pill's retry button; its answer once the retry is over.
  std::optional<testing::CommandAnswer> retry() {
    auto answer = std::async(std::launch::async, [this] { return app.call("dictation_retry", {}, "pill"); });
    EXPECT_TRUE(pump([&] { return answer.wait_for(0s) == std::future_status::ready; }));
    return answer.get();
  }
  void keep(std::uint64_t id, std::size_t samples = 16000) {
    state().kept.lock()->emplace(state::KeptDictation{pipeline::tone(samples), "notes.exe", clock.steady_now(), id, 7, 16000});
  }
  std::optional<state::KeptDictation> kept() { return state().kept.copy(); }
  // What each socket received: its text messages in order, and its audio bytes joined (how
  // the audio is cut into frames follows the blocks it came in).
  struct Stream {
    std::vector<std::string> texts;
    std::string audio;
    bool operator==(const Stream&) const = default;
  };
  std::vector<Stream> streams() {
    std::vector<Stream> all;
    for (const ListenFrame& frame : peer.listen().frames()) {
      if (frame.kind == ListenFrame::Kind::Text && frame.data.find(R"("type":"start")") != std::string::npos) all.emplace_back();
      if (all.empty()) continue;
      if (frame.kind == ListenFrame::Kind::Text) all.back().texts.push_back(frame.data);
      if (frame.kind == ListenFrame::Kind::Binary) all.back().audio += frame.data;
    }
    return all;
  }
};

TEST_F(RetryKept, AKeptBlockIsATenthOfASecondOfAudio) {
  EXPECT_EQ(kept_block_length(16000), 1600u);
  EXPECT_EQ(kept_block_length(48000), 4800u);
  EXPECT_EQ(kept_block_length(8), 1u);  // below 20 Hz: one sample
}

TEST_F(RetryKept, TenSecondsAreFedAsAHundredBlocksInAboutOneSecond) {
  auto [sender, receiver] = runtime::unbounded<cloud::AudioBlock>();
  auto samples = std::make_shared<const std::vector<std::int16_t>>(160'000, 3);
  const std::size_t other_timers = clock.pending();
  const auto began = clock.steady_now();
  runtime::async_runtime().spawn(feed_kept_audio(samples, std::move(sender), 16000));
  std::vector<std::size_t> blocks;
  ASSERT_TRUE(pipeline::eventually([&] {
    while (auto block = receiver.try_recv()) blocks.push_back(block->size());
    if (receiver.ended()) return true;
    // Time moves only while the feeder sleeps: what it measures is its own pace, not the
    // scheduler's.
    if (clock.pending() > other_timers) clock.advance(5ms);
    return false;
  }));
  EXPECT_EQ(blocks, std::vector<std::size_t>(100, 1600));
  EXPECT_GE(clock.steady_now() - began, 1000ms);
  EXPECT_LE(clock.steady_now() - began, 1100ms);
}

TEST_F(RetryKept, TheRetrySendsTheFramesOfTheLiveSession) {
  audio.add_input("Mic16", {1, 16000, platform::SampleFormat::i16});
  change_settings([](settings::Settings& s) {
    s.mic = "Mic16";
    s.snippets = {{"sig", "Best"}};
  });
  peer.listen().answer(Received::Flush, {text_frame(refused)}, peers::Then::StayOpen, 1);
  peer.listen().answer(Received::Flush, {text_frame(kept_summary)}, peers::Then::StayOpen, 2);
  auto session = pipeline::start_recording(app.app(), 1, hotkey::DictationMode::Dictate, false);
  ASSERT_TRUE(session);
  std::vector<std::int16_t> spoken(4000, 0);  // silence first, held back by the gate
  const auto voice = pipeline::tone(12'000);
  spoken.insert(spoken.end(), voice.begin(), voice.end());
  for (std::size_t from = 0; from < spoken.size(); from += 320)
    audio.deliver<std::int16_t>("Mic16", std::vector<std::int16_t>(spoken.begin() + from, spoken.begin() + from + 320));
  (void)session->stop.send(audio::StopMicrophone{});
  std::optional<pipeline::RecordingResult> live;
  ASSERT_TRUE(pipeline::eventually([&] { return (live = session->task.try_recv()).has_value(); }));
  ASSERT_FALSE(*live);
  EXPECT_TRUE((*live).error().kept);
  ASSERT_TRUE(kept());
  EXPECT_EQ(kept()->samples, spoken);

  const testing::LogWatch log;
  auto answer = retry();
  ASSERT_TRUE(answer && answer->resolved);
  EXPECT_TRUE(answer->value.is_null());
  EXPECT_THAT(log.new_lines(), HasSubstr("trying a kept dictation again (1.0s of audio)"));
  const auto sockets = streams();
  ASSERT_EQ(sockets.size(), 2u);
  EXPECT_EQ(sockets[0].texts.size(), 2u);  // start and flush
  EXPECT_GT(sockets[0].audio.size(), 0u);
  EXPECT_TRUE(sockets[1] == sockets[0]);
}

TEST_F(RetryKept, AFailedRetryKeepsTheAudioAgainWithANewTime) {
  peer.listen().answer(Received::Flush, {text_frame(refused)});
  keep(1);
  const auto first = kept()->kept_at;
  clock.advance(60s);
  const testing::LogWatch log;
  auto answer = retry();
  ASSERT_TRUE(answer && answer->value.is_null());
  ASSERT_TRUE(kept());
  EXPECT_EQ(kept()->id, 1u);
  EXPECT_GT(kept()->kept_at, first);
  EXPECT_THAT(log.new_lines(), HasSubstr("trying again failed (The speech service is busy.); still keeping the audio"));
  EXPECT_TRUE(pill_showed("rescue", "The speech service is busy."));
  clock.advance(845s);  // 900 s after the first keeping: the new time counts
  EXPECT_TRUE(pipeline::has_kept_dictation(app.app()));
}

// The put-back fills only an empty slot: a dictation kept while the retry ran is the newer
// one, and its words must not give way to the older ones.
TEST_F(RetryKept, ANewerKeptDictationSurvivesAFailedRetryOfAnOlderOne) {
  peer.listen().answer(Received::Flush, {text_frame(refused)});
  keep(1);
  auto answer = std::async(std::launch::async, [this] { return app.call("dictation_retry", {}, "pill"); });
  ASSERT_TRUE(peer.listen().wait_for([](const auto& frames) { return !frames.empty(); }));
  (void)pipeline::keep_failed_dictation(app.app(), state::KeptDictation{pipeline::tone(8000), "mail.exe", clock.steady_now(), 2, 8, 16000},
                              runtime::Error("Couldn't reach Tirnel. Check your connection."));
  ASSERT_TRUE(pump([&] { return answer.wait_for(0s) == std::future_status::ready; }));
  ASSERT_TRUE(kept());
  EXPECT_EQ(kept()->id, 2u);
}

TEST_F(RetryKept, ARetryWhileBusyLeavesTheDictationKept) {
  keep(1);
  state().busy = true;
  auto answer = retry();
  ASSERT_TRUE(answer && answer->value.is_null());
  EXPECT_TRUE(pill_showed("error", "Finish this dictation first, then try again."));
  ASSERT_TRUE(kept());
  EXPECT_EQ(kept()->id, 1u);
  state().busy = false;

  peer.listen().answer(Received::Flush, {text_frame(kept_summary)});
  (void)retry();
  EXPECT_EQ(streams().size(), 1u);
  EXPECT_FALSE(kept());  // the turn's paste cleared it
}

TEST_F(RetryKept, NothingYoungEnoughIsKept) {
  (void)retry();
  EXPECT_TRUE(pill_showed("error", "That dictation is no longer kept."));
  keep(1);
  clock.advance(900s);
  keep(2);
  state().kept.lock()->value().kept_at -= 900s;  // expired, though its timer has not run
  (void)retry();
  EXPECT_FALSE(kept());
  EXPECT_TRUE(streams().empty());
}

TEST_F(RetryKept, TheTargetWindowComesBackWhenThisProgramIsInFront) {
  windows.add_window(99, {.title = "Tirnel", .class_name = "Pill", .process_id = platform::this_process_id()});
  windows.set_foreground(99);
  peer.listen().answer(Received::Flush, {text_frame(kept_summary)});
  keep(1);
  (void)retry();
  EXPECT_EQ(windows.activations(), 1);
  EXPECT_EQ(windows.foreground_window(), 7u);

  windows.set_foreground(8);
  windows.add_window(8, {.title = "Mail", .class_name = "Mail", .process_id = 5151});
  return_to_window(7);  // another program is in front: left alone
  return_to_window(0);
  EXPECT_EQ(windows.activations(), 1);
}

}  // namespace
}  // namespace tirnel::control
