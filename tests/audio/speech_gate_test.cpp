#include "audio/speech_gate.h"

#include <vector>

#include <gtest/gtest.h>

namespace tirnel::audio {
namespace {

using Samples = std::vector<std::int16_t>;
constexpr std::size_t frame = 320;

// `frames` frames of a square wave at `fraction` of full scale (its level is that fraction).
Samples tone(double fraction, std::size_t frames = 1) {
  Samples out(frames * frame);
  const auto amplitude = static_cast<std::int16_t>(fraction * 32767.0 + 0.5);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = i % 2 ? amplitude : static_cast<std::int16_t>(-amplitude);
  return out;
}

TEST(GateState, FramesAreTwentyMilliseconds) {
  EXPECT_EQ(gate_state(16000).frame_length, 320u);
  EXPECT_EQ(gate_state(8000).frame_length, 160u);
  EXPECT_EQ(gate_state(20).frame_length, 1u);
}

TEST(GateSilence, ShortBlockWaitsForTheRestOfItsFrame) {
  GateState gate = gate_state(16000);
  EXPECT_TRUE(gate_silence(gate, Samples(200, 1000)).empty());
  EXPECT_EQ(gate.pending.size(), 200u);
  EXPECT_EQ(gate_silence(gate, Samples(150, 1000)), Samples(320, 1000));
  EXPECT_EQ(gate.pending.size(), 30u);
}

TEST(GateSilence, SilenceIsSentForTwentyFramesThenHeldAndFinallyDropped) {
  GateState gate = gate_state(16000);
  struct Step {
    std::size_t frame_number;  // counted from 1
    std::size_t sent;          // samples this frame sent
    std::size_t held;
    std::uint64_t held_back;
  };
  const Step expected[] = {
      {1, frame, 0, 0},  {20, frame, 0, 0},  {21, 0, 1, 0},           {35, 0, 15, 0},
      {36, 0, 15, frame}, {37, 0, 15, 2 * frame}, {100, 0, 15, 65 * frame},
  };
  std::size_t number = 0;
  for (const Step& step : expected) {
    std::size_t sent = 0;
    while (number < step.frame_number) {
      sent = gate_silence(gate, Samples(frame, 0)).size();
      ++number;
    }
    EXPECT_EQ(sent, step.sent) << "frame " << number;
    EXPECT_EQ(gate.held.size(), step.held) << "frame " << number;
    EXPECT_EQ(gate.held_back, step.held_back) << "frame " << number;
  }
}

TEST(GateSilence, SpeechSendsTheHeldPreRollFirst) {
  GateState gate = gate_state(16000);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(gate_silence(gate, Samples(frame, 0)).size(), frame);
  Samples held;
  for (int i = 0; i < 10; ++i) {
    Samples quiet(frame, static_cast<std::int16_t>(i % 3 - 1));  // below every threshold
    held.insert(held.end(), quiet.begin(), quiet.end());
    EXPECT_TRUE(gate_silence(gate, quiet).empty());
  }
  const Samples speech = tone(0.1);
  Samples expected = held;
  expected.insert(expected.end(), speech.begin(), speech.end());
  EXPECT_EQ(gate_silence(gate, speech), expected);
  EXPECT_TRUE(gate.held.empty());
  EXPECT_EQ(gate.silent_run, 0u);
}

TEST(GateSilence, SteadyQuietToneIsNotSpeechButAFramePastOnePercentIs) {
  GateState quiet = gate_state(16000);
  for (int i = 0; i < 21; ++i) (void)gate_silence(quiet, tone(0.005));
  EXPECT_EQ(quiet.silent_run, 21u);  // its own level is the floor it is compared with

  GateState loud = gate_state(16000);
  for (int i = 0; i < 100; ++i) (void)gate_silence(loud, tone(0.012));
  EXPECT_EQ(loud.silent_run, 0u);
}

TEST(GateSilence, SoundTwiceTheQuietestRecentFrameIsSpeech) {
  GateState gate = gate_state(16000);
  for (int i = 0; i < 30; ++i) (void)gate_silence(gate, tone(0.002));
  ASSERT_EQ(gate.silent_run, 30u);
  EXPECT_EQ(gate_silence(gate, tone(0.005)).size(), 11 * frame);  // 10 held, then itself
  EXPECT_EQ(gate.silent_run, 0u);
}

TEST(Levels, RmsAndTheListeningLevel) {
  EXPECT_EQ(rms_level({}), 0.0);
  EXPECT_EQ(block_level({}), 0.0f);
  const Samples full(100, 32767);
  EXPECT_DOUBLE_EQ(rms_level(full), 1.0);
  EXPECT_EQ(block_level(full), 1.0f);
  const Samples tenth = tone(0.1);
  EXPECT_NEAR(block_level(tenth), 0.6f, 1e-4);
}

}  // namespace
}  // namespace tirnel::audio
