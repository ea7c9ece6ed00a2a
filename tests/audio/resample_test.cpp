#include "audio/resample.h"

#include <numeric>
#include <vector>

#include <gtest/gtest.h>

namespace tirnel::audio {
namespace {

using Samples = std::vector<std::int16_t>;

TEST(ResampleState, RatioIsSourceOverTheLowerOfBothRates) {
  EXPECT_EQ(resample_state(48000, 16000).ratio, 3.0);
  EXPECT_EQ(resample_state(44100, 16000).ratio, 2.75625);
  EXPECT_EQ(resample_state(16000, 16000).ratio, 1.0);
  EXPECT_EQ(resample_state(8000, 16000).ratio, 1.0);
}

TEST(ResampleBox, RatioOnePassesBlocksThroughAndKeepsNothing) {
  ResampleState state = resample_state(8000, 16000);
  const Samples block{5, -7, 32767, -32768};
  EXPECT_EQ(resample_box(state, block), block);
  EXPECT_TRUE(state.pending.empty());
  EXPECT_EQ(state.position, 0.0);
}

TEST(ResampleBox, RatioThreeAveragesTripletsAcrossBlockBoundaries) {
  ResampleState split = resample_state(48000, 16000);
  EXPECT_EQ(resample_box(split, Samples{1, 2, 3, 4}), (Samples{2}));
  EXPECT_EQ(resample_box(split, Samples{5, 6, 7, 8, 9}), (Samples{5, 8}));
  EXPECT_TRUE(split.pending.empty());

  ResampleState whole = resample_state(48000, 16000);
  EXPECT_EQ(resample_box(whole, Samples{1, 2, 3, 4, 5, 6, 7, 8, 9}), (Samples{2, 5, 8}));
}

TEST(ResampleBox, MeansTruncateTowardZero) {
  ResampleState state = resample_state(48000, 16000);
  EXPECT_EQ(resample_box(state, Samples{-1, -1, 0, 1, 1, 0}), (Samples{0, 0}));
}

// The position is a float that drops its whole part after each call, so a run in blocks
// rounds slightly differently from one pass over everything; block sizes among themselves agree.
TEST(ResampleBox, FractionalRatioGivesTheSameOutputWhateverTheBlockSizes) {
  Samples input(4410);
  for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<std::int16_t>((i * 7919) % 20000 - 10000);

  auto run = [&](std::size_t block) {
    ResampleState state = resample_state(44100, 16000);
    Samples got;
    for (std::size_t at = 0; at < input.size(); at += block) {
      const std::size_t n = std::min(block, input.size() - at);
      Samples out = resample_box(state, std::span(input).subspan(at, n));
      got.insert(got.end(), out.begin(), out.end());
    }
    return got;
  };
  const Samples whole = run(input.size());
  const Samples one_by_one = run(1);
  ASSERT_EQ(whole.size(), 1600u);
  ASSERT_EQ(one_by_one.size(), 1600u);
  std::size_t differing = 0;
  for (std::size_t i = 0; i < whole.size(); ++i) differing += whole[i] != one_by_one[i];
  EXPECT_LT(differing, 1600u / 50);
  for (std::size_t block : {2u, 3u, 441u, 480u, 1000u}) EXPECT_EQ(run(block), one_by_one) << "blocks of " << block;
}

TEST(ResampleBox, TenMillisecondsAt44100GiveExactly160AndLeaveNothing) {
  ResampleState state = resample_state(44100, 16000);
  Samples block(441);
  std::iota(block.begin(), block.end(), 0);
  const Samples out = resample_box(state, block);
  ASSERT_EQ(out.size(), 160u);
  EXPECT_TRUE(state.pending.empty());
  // Windows alternate between two and three samples: the first is [0, 1], the second [2, 5).
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 3);
}

// The meeting capture brings a slower device up to 16 kHz with the same resampler.
TEST(ResampleBox, RatioBelowOneRepeatsSamplesAcrossBlockBoundaries) {
  ResampleState state{.ratio = 0.5};
  EXPECT_EQ(resample_box(state, Samples{10, 20}), (Samples{10, 10, 20, 20}));
  EXPECT_EQ(resample_box(state, Samples{30}), (Samples{30, 30}));
  EXPECT_TRUE(state.pending.empty());

  ResampleState slow{.ratio = 11025.0 / 16000.0};
  std::size_t out = 0;
  for (int block = 0; block < 11025 / 7; ++block) out += resample_box(slow, Samples(7, 1)).size();
  EXPECT_NEAR(static_cast<double>(out), 11025 / 7 * 7 / slow.ratio, 1.0) << "no fraction lost at the blocks' ends";
}

}  // namespace
}  // namespace tirnel::audio
