// The microphone watch: the one-time silence warning and its withdrawal, the copy at the
// rate asked for, and the blocks forwarded unchanged.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dictation_fixture.h"
#include "pipeline/mic_watch.h"
#include "support/process_log.h"

namespace tirnel::pipeline {
namespace {

using ::testing::HasSubstr;
using Change = SilenceWatch::Change;

TEST(SilenceWatchTest, WarnsOnceAtExactlyThreeSecondsAndWithdrawsOnTheFirstLoudSample) {
  SilenceWatch watch(48000);
  std::atomic<bool> sound{false};
  const MicBlock quiet = {0, 1, -1, 0, 1, -1, 0, 0, 1, 0};  // magnitudes below 2
  for (int i = 0; i < 14'399; ++i) ASSERT_EQ(watch.look(quiet, sound), Change::none) << i;
  EXPECT_EQ(watch.look(quiet, sound), Change::warn);  // 144,000 samples
  EXPECT_EQ(watch.look(quiet, sound), Change::none);
  EXPECT_FALSE(sound);
  EXPECT_EQ(watch.look({0, 0, -32768}, sound), Change::withdraw);
  EXPECT_TRUE(sound);
}

TEST(SilenceWatchTest, SoundBeforeThreeSecondsNeverWithdrawsAnything) {
  SilenceWatch watch(16000);
  std::atomic<bool> sound{false};
  EXPECT_EQ(watch.look(MicBlock(47'999, 0), sound), Change::none);
  EXPECT_EQ(watch.look({2}, sound), Change::none);
  EXPECT_TRUE(sound);
}

class MicWatch : public DictationTest {};

TEST_F(MicWatch, ForwardsEveryBlockAndCopiesAtTheAskedRate) {
  const testing::LogWatch log;
  auto [microphone, microphone_rx] = runtime::unbounded<MicBlock>();
  auto sound = std::make_shared<std::atomic<bool>>(false);
  auto [forwarded, copy] = spawn_mic_watch(app.app(), std::move(microphone_rx), {48000, true, 16000, sound});
  for (int i = 0; i < 300; ++i) microphone.send(MicBlock(480, 0));  // 3 s of digital silence
  microphone.send(tone(480));
  microphone.close();
  std::size_t blocks = 0, samples = 0;
  while (auto block = forwarded.recv()) {
    ++blocks;
    samples += block->size();
  }
  EXPECT_EQ(blocks, 301u);
  EXPECT_EQ(samples, 301u * 480);
  auto answer = copy.recv();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->rate, 16000u);
  EXPECT_EQ(answer->samples.size(), 301u * 160);
  EXPECT_TRUE(sound->load());
  EXPECT_THAT(log.new_lines(), HasSubstr("recording: the mic sends only silence"));
  std::vector<std::string> warnings;
  for (const auto& payload : pill()) {
    if (payload.contains("warn")) warnings.push_back(payload["warn"]);
  }
  EXPECT_EQ(warnings, (std::vector<std::string>{"No sound from your microphone. Is it muted?", ""}));
}

TEST_F(MicWatch, WithoutACopyTheAnswerIsEmptyAtTheMicrophoneRate) {
  auto [microphone, microphone_rx] = runtime::unbounded<MicBlock>();
  auto [forwarded, copy] =
      spawn_mic_watch(app.app(), std::move(microphone_rx), {44100, false, 16000, std::make_shared<std::atomic<bool>>()});
  forwarded.close();  // nobody listens: the blocks are dropped
  microphone.send(tone(441));
  microphone.close();
  auto answer = copy.recv();
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->samples.empty());
  EXPECT_EQ(answer->rate, 44100u);
}

}  // namespace
}  // namespace tirnel::pipeline
