#include "upload/box_resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace tirnel::upload {
namespace {

// Input sample i is i / 1000, so that each output names the inputs it averaged.
std::vector<float> ramp(std::size_t count) {
  std::vector<float> samples(count);
  for (std::size_t i = 0; i < count; ++i) samples[i] = static_cast<float>(i) / 1000.0f;
  return samples;
}

std::int16_t mean_of(std::size_t first, std::size_t last) {
  float sum = 0;
  for (std::size_t i = first; i <= last; ++i) sum += static_cast<float>(i) / 1000.0f;
  return static_cast<std::int16_t>(std::trunc(sum / static_cast<float>(last - first + 1) * 32767.0f));
}

TEST(ResampleTo16k, EachOutputAveragesTheInputOfItsSlot) {
  struct Case {
    std::uint32_t rate;
    std::vector<std::pair<std::size_t, std::size_t>> slots;  // first and last input of each output
  };
  const std::vector<Case> cases = {
      {48000, {{0, 2}, {3, 5}, {6, 8}, {9, 11}, {12, 14}}},
      {44100, {{0, 1}, {2, 4}, {5, 7}, {8, 10}, {11, 12}}},
      {16000, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}},
      {8000, {{0, 0}, {0, 0}, {1, 1}, {1, 1}, {2, 2}}},
  };
  for (const Case& c : cases) {
    BoxResampler resampler = box_resampler(c.rate);
    Block block;
    resample_to_16k(resampler, ramp(15), block);
    ASSERT_GE(block.size(), c.slots.size()) << c.rate;
    for (std::size_t k = 0; k < c.slots.size(); ++k) {
      EXPECT_EQ(block[k], mean_of(c.slots[k].first, c.slots[k].second)) << c.rate << " Hz, output " << k;
    }
  }
}

TEST(ResampleTo16k, CuttingTheInputAnywhereGivesTheSameOutput) {
  for (const std::uint32_t rate : {48000u, 44100u, 22050u, 11025u, 8000u}) {
    const std::vector<float> input = ramp(44100);
    BoxResampler whole = box_resampler(rate);
    Block expected;
    resample_to_16k(whole, input, expected);

    BoxResampler pieces = box_resampler(rate);
    Block block;
    for (std::size_t from = 0, size = 1; from < input.size(); from += size, size = size % 7 + 1) {
      const std::size_t count = std::min(size, input.size() - from);
      resample_to_16k(pieces, std::span<const float>(input).subspan(from, count), block);
    }
    EXPECT_EQ(block, expected) << rate;
    EXPECT_LT(pieces.pending.size(), 4u) << "only a part of one slot waits, " << rate;
    EXPECT_EQ(pieces.consumed + pieces.pending.size(), input.size()) << rate;
  }
}

TEST(ResampleTo16k, OutputCountFollowsTheRate) {
  for (const auto& [rate, expected] : std::vector<std::pair<std::uint32_t, std::size_t>>{
           {48000, 16000}, {44100, 16000}, {22050, 16000}, {8000, 16000}}) {
    BoxResampler resampler = box_resampler(rate);
    Block block;
    resample_to_16k(resampler, std::vector<float>(rate, 0.25f), block);
    EXPECT_EQ(block.size(), expected) << rate;
  }
}

TEST(ResampleTo16k, LimitsTheLevelToFullScale) {
  const std::vector<std::pair<float, std::int16_t>> cases = {
      {1.0f, 32767}, {-1.0f, -32767}, {1.5f, 32767}, {-7.0f, -32767}, {0.5f, 16383}, {0.0f, 0},
      {std::numeric_limits<float>::infinity(), 32767}, {-std::numeric_limits<float>::infinity(), -32767},
      {std::numeric_limits<float>::quiet_NaN(), 0}};
  for (const auto& [level, expected] : cases) {
    BoxResampler resampler = box_resampler(48000);
    Block block;
    resample_to_16k(resampler, std::vector<float>(3, level), block);
    EXPECT_EQ(block, Block{expected}) << level;
  }
}

TEST(MixToMono, EachFrameIsTheMeanOfItsChannels) {
  EXPECT_EQ(mix_to_mono(std::vector<float>{0.5f, -0.5f}, 2), std::vector<float>{0.0f});
  EXPECT_EQ(mix_to_mono(std::vector<float>{0.25f, 0.75f, 1.0f, 0.0f}, 2), (std::vector<float>{0.5f, 0.5f}));
  EXPECT_EQ(mix_to_mono(std::vector<float>{0.25f, 0.5f, 0.75f}, 3), std::vector<float>{0.5f});
  EXPECT_EQ(mix_to_mono(std::vector<float>{0.1f, -0.2f}, 1), (std::vector<float>{0.1f, -0.2f}));
}

TEST(MixToMono, NoChannelsGiveNoFrames) {
  EXPECT_TRUE(mix_to_mono(std::vector<float>{0.5f, 0.5f}, 0).empty());
}

}  // namespace
}  // namespace tirnel::upload
