// Recording sessions on the fake microphone and the local cloud peer: where the speech is
// recognised, the fall-back to the PC, which failed dictations keep their audio, training
// capture's copy, and the starts that fail.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "capture/capture_switch.h"
#include "cloud/stream_dictation.h"
#include "dictation_fixture.h"
#include "pipeline/recording_session.h"
#include "state/dictation_flags.h"
#include "support/process_log.h"

namespace tirnel::pipeline {
namespace {

using hotkey::DictationMode;
using peers::Received;
using peers::text_frame;
using ::testing::HasSubstr;

constexpr const char* summary = R"({"type":"summary","cost":0,"turn":"t-1","text":"hello from the cloud"})";

class RecordingSessionTest : public DictationTest {
 protected:
  ~RecordingSessionTest() override { (void)capture::log_capture_state(false); }

  // Records `samples` at 48 kHz, switched to Command Mode on the way when asked, and stops.
  std::optional<RecordingResult> record(const std::vector<std::int16_t>& samples,
                                        DictationMode mode = DictationMode::Dictate, bool to_command = false) {
    auto session = start_recording(app.app(), 1, mode, false);
    EXPECT_TRUE(session) << (session ? "" : session.error().chain());
    if (!session) return std::nullopt;
    speak(samples);
    if (to_command) session->mode->store(DictationMode::Command);
    (void)session->stop.send(audio::StopMicrophone{});
    std::optional<RecordingResult> outcome;
    EXPECT_TRUE(eventually([&] { return (outcome = session->task.try_recv()).has_value() || session->task.ended(); }));
    return outcome;
  }
  void cloud_out_of_reach() { unreachable.emplace("TIRNEL_API_BASE", "http://127.0.0.1:9"); }
  std::optional<std::size_t> kept_samples() {
    auto slot = state().kept.lock();
    return slot->has_value() ? std::optional((*slot)->samples.size()) : std::nullopt;
  }
  bool cloud_contacted() {
    for (const auto& request : peer.requests()) {
      if (request.path() == "/v1/listen") return true;
    }
    return false;
  }

  std::optional<cloud::ScopedEnv> unreachable;
};

TEST_F(RecordingSessionTest, PrivateWithAnInstalledModelStaysOnThePC) {
  speech.models = {"small"};
  change_settings([](settings::Settings& s) {
    s.private_mode = "always";
    s.local_model = "small";
  });
  const testing::LogWatch log;
  auto outcome = record(tone(48000));
  ASSERT_TRUE(outcome && *outcome) << (outcome ? (*outcome).error().error.chain() : "none");
  EXPECT_EQ((*outcome)->engine, "this-pc");
  EXPECT_EQ((*outcome)->result.text, "hello there");
  EXPECT_FALSE(cloud_contacted());
  EXPECT_GT(pill_events_named("level"), 0u);
  EXPECT_EQ(pill().at(0)["private"], true);
  EXPECT_THAT(log.new_lines(), HasSubstr("recording: mic open at 48000 Hz, target app notes.exe, private"));
  EXPECT_EQ(speech.calls(), (std::vector<std::pair<std::size_t, std::uint32_t>>{{48000, 48000}}));
  EXPECT_TRUE(eventually([&] { return speech.preloads.load() == 1; }));
}

TEST_F(RecordingSessionTest, PrivateWithoutTheModelUsesTheCloudAndKeepsOnAConnectionFailure) {
  speech.models = {"base"};  // not the one chosen
  change_settings([](settings::Settings& s) {
    s.private_mode = "always";
    s.local_model = "small";
  });
  cloud_out_of_reach();
  auto outcome = record(tone(48000));
  ASSERT_TRUE(outcome && !*outcome);
  EXPECT_TRUE((*outcome).error().kept);
  EXPECT_EQ((*outcome).error().error.message(), "Couldn't reach Tirnel. Your words are kept.");
  EXPECT_EQ(pill().at(0)["private"], false);
  EXPECT_TRUE(speech.calls().empty());
  EXPECT_EQ(kept_samples(), 16000u);
}

TEST_F(RecordingSessionTest, AConnectionFailureWithAModelIsRecognisedOnThePC) {
  speech.models = {"base"};
  cloud_out_of_reach();
  const testing::LogWatch log;
  auto outcome = record(tone(24000));
  ASSERT_TRUE(outcome && *outcome) << (*outcome).error().error.chain();
  EXPECT_EQ((*outcome)->engine, "this-pc");
  EXPECT_THAT(log.new_lines(), HasSubstr("speech service unreachable (Couldn't reach Tirnel"));
  EXPECT_EQ(speech.calls(), (std::vector<std::pair<std::size_t, std::uint32_t>>{{24000, 48000}}));
  EXPECT_FALSE(kept_samples());
}

// Neither the cloud nor the PC recognised the words: they are kept for a retry.
TEST_F(RecordingSessionTest, AFailedFallBackStillKeepsTheAudio) {
  speech.models = {"base"};
  speech.failure = "The on-device model failed.";
  cloud_out_of_reach();
  auto outcome = record(tone(48000));
  ASSERT_TRUE(outcome && !*outcome);
  EXPECT_TRUE((*outcome).error().kept);
  EXPECT_EQ((*outcome).error().error.message(), "Couldn't reach Tirnel. Your words are kept.");
  EXPECT_EQ(kept_samples(), 48000u);  // the copy at the microphone rate
}

TEST_F(RecordingSessionTest, OnlyDictationsOfHalfASecondOrMoreAreKept) {
  cloud_out_of_reach();
  struct Case {
    std::size_t samples;
    DictationMode mode;
    bool to_command;
    bool kept;
  } cases[] = {
      {19'200, DictationMode::Dictate, false, false},  // 0.4 s: 6,400 samples at 16 kHz, below 8,000
      {48'000, DictationMode::Dictate, false, true},
      {96'000, DictationMode::Command, false, false},  // Command Mode is never kept
      {96'000, DictationMode::Dictate, true, false},   // nor a dictation switched to it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.samples << (c.to_command ? ", switched to Command Mode" : ""));
    state().kept.lock()->reset();
    auto outcome = record(tone(c.samples), c.mode, c.to_command);
    ASSERT_TRUE(outcome && !*outcome);
    EXPECT_EQ((*outcome).error().kept, c.kept);
    EXPECT_EQ((*outcome).error().error.message(),
              c.kept ? "Couldn't reach Tirnel. Your words are kept." : "Couldn't reach Tirnel. Check your connection.");
    EXPECT_EQ(kept_samples().has_value(), c.kept);
  }
}

// A long hands-free dictation brings a thousand finals: the pill gets its live text bounded
// in length and not once per final, and the summary behind them is still read.
TEST_F(RecordingSessionTest, ThousandsOfFinalsReachThePillBounded) {
  std::vector<peers::PeerFrame> finals;
  for (int i = 0; i < 1000; ++i) {
    finals.push_back(text_frame(nlohmann::json{{"type", "transcript"}, {"text", std::string(100, 'a' + i % 26)},
                                               {"final", true}, {"flushed", false}}.dump()));
  }
  finals.push_back(text_frame(summary));
  peer.listen().answer(Received::Flush, finals);
  auto outcome = record(tone(4800));
  ASSERT_TRUE(outcome && *outcome) << (*outcome).error().error.chain();
  EXPECT_EQ((*outcome)->result.turn, "t-1");
  std::size_t texts = 0;
  for (const auto& payload : pill()) {
    if (payload.value("state", "") != "listening" || payload.value("text", "").empty()) continue;
    ++texts;
    EXPECT_LE(payload["text"].get<std::string>().size(), cloud::kLiveTextCharacters);
  }
  EXPECT_EQ(texts, 1u) << "the clock stood still";
}

// The service drops the socket of a recording that is not kept: the user reads the sentence
// of a failed connection, not the transport's words, which stay for the log.
TEST_F(RecordingSessionTest, ADroppedSocketThatIsNotKeptIsToldAsUnreachable) {
  struct Case {
    const char* what;
    std::size_t samples;  // at 48 kHz
    DictationMode mode;
  } cases[] = {
      {"a dictation of 0.4 s", 19'200, DictationMode::Dictate},
      {"a Command recording", 96'000, DictationMode::Command},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    peer.listen().restart_script();
    peer.listen().answer(Received::Audio, {}, peers::Then::Drop);
    auto outcome = record(tone(c.samples), c.mode);
    ASSERT_TRUE(outcome && !*outcome);
    EXPECT_FALSE((*outcome).error().kept);
    EXPECT_EQ((*outcome).error().error.message(), "Couldn't reach Tirnel. Check your connection.");
    EXPECT_THAT((*outcome).error().error.chain(), HasSubstr("websocket"));
    EXPECT_FALSE(kept_samples());
  }
}

// A cancel or a short press aborts the recording: the streaming session ends at once, with a
// close frame, no flush and no wait for the service, and nothing is kept.
TEST_F(RecordingSessionTest, AnAbortEndsTheStreamingSessionAtOnce) {
  auto session = start_recording(app.app(), 1, DictationMode::Dictate, false);
  ASSERT_TRUE(session);
  speak(tone(48000));
  ASSERT_TRUE(peer.listen().wait_for([](const auto& frames) { return frames.size() >= 2; }));  // start, audio
  session->abort->abort();
  (void)session->stop.send(audio::StopMicrophone{});
  ASSERT_TRUE(peer.listen().wait_for_end());
  const auto frames = peer.listen().frames();
  EXPECT_EQ(std::ranges::count(frames, peers::ListenFrame::Kind::Close, &peers::ListenFrame::kind), 1);
  for (const auto& frame : frames) EXPECT_EQ(frame.data.find(R"("type":"flush")"), std::string::npos);
  EXPECT_TRUE(eventually([&] { return session->task.ended(); }));
  EXPECT_FALSE(kept_samples());
}

// The abort also reaches a recognition on the PC that is already running.
TEST_F(RecordingSessionTest, AnAbortStopsARecognitionOnThePc) {
  speech.models = {"small"};
  speech.hold_until_stopped = true;
  change_settings([](settings::Settings& s) {
    s.private_mode = "always";
    s.local_model = "small";
  });
  auto session = start_recording(app.app(), 1, DictationMode::Dictate, false);
  ASSERT_TRUE(session);
  speak(tone(48000));
  (void)session->stop.send(audio::StopMicrophone{});
  ASSERT_TRUE(eventually([&] { return !speech.calls().empty(); }));
  session->abort->abort();
  EXPECT_TRUE(eventually([&] { return speech.stopped.load(); }));
  EXPECT_TRUE(eventually([&] { return session->task.ended(); }));
}

TEST_F(RecordingSessionTest, AServiceErrorIsKeptWithTheServiceMessage) {
  peer.listen().answer(Received::Flush, {text_frame(R"({"type":"error","message":"Your plan has run out."})")});
  auto outcome = record(tone(48000));
  ASSERT_TRUE(outcome && !*outcome);
  EXPECT_TRUE((*outcome).error().kept);
  EXPECT_EQ((*outcome).error().error.message(), "Your plan has run out.");
}

TEST_F(RecordingSessionTest, TrainingCaptureGetsNoCopyForAListedPrivateApp) {
  (void)capture::log_capture_state(true);
  peer.listen().answer(Received::Flush, {text_frame(summary)});
  auto plain = record(tone(4800));
  ASSERT_TRUE(plain && *plain) << (*plain).error().error.chain();
  EXPECT_EQ((*plain)->engine, "cloud");
  EXPECT_EQ((*plain)->result.text, "hello from the cloud");
  ASSERT_TRUE((*plain)->audio);
  EXPECT_EQ((*plain)->audio->size(), 4800u);  // at the microphone rate

  change_settings([](settings::Settings& s) {
    s.private_mode = "apps";
    s.private_apps = {"notes"};
  });
  peer.listen().answer(Received::Flush, {text_frame(summary)}, peers::Then::StayOpen, 2);  // flushes count over both sockets
  auto listed = record(tone(4800));
  ASSERT_TRUE(listed && *listed) << (*listed).error().error.chain();
  EXPECT_EQ((*listed)->engine, "cloud");  // no model: the cloud still recognises it
  EXPECT_FALSE((*listed)->audio);
}

TEST_F(RecordingSessionTest, WithoutATokenTheMainWindowOpensAndNoMicrophone) {
  ASSERT_TRUE(settings::store_credential("session", ""));
  app.host().windows.at("main").visible = false;
  auto session = start_recording(app.app(), 1, DictationMode::Dictate, false);
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error().message(), "Sign in to Tirnel to start dictating");
  app.host().drain();
  EXPECT_TRUE(app.host().windows.at("main").visible);
  EXPECT_EQ(audio.streams_built.load(), 0u);
  EXPECT_FALSE(state::listening());
  EXPECT_TRUE(pill().empty());
}

TEST_F(RecordingSessionTest, AMicrophoneThatCannotOpenClearsListening) {
  audio.unplug("Mic");
  auto session = start_recording(app.app(), 1, DictationMode::Dictate, false);
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error().message(), "no microphone found");
  EXPECT_FALSE(state::listening());
}

}  // namespace
}  // namespace tirnel::pipeline
