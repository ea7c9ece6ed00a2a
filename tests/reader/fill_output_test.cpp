// The read-aloud output callbacks.

#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "reader/fill_output.h"

namespace tirnel::reader {
namespace {

template <class Sample>
std::vector<Sample> fill(std::size_t size, std::size_t channels, std::vector<float> source, std::size_t* taken = nullptr) {
  std::vector<Sample> buffer(size, Sample(99));
  std::size_t next = 0;
  fill_output(std::span(buffer), channels, [&] { return source.at(next++); });
  if (taken) *taken = next;
  return buffer;
}

TEST(FillOutput, OneSampleAFrameInEveryChannel) {
  EXPECT_EQ(fill<std::int16_t>(4, 2, {0.5f, -1.2f}), (std::vector<std::int16_t>{16383, 16383, -32768, -32768}));
  EXPECT_EQ(fill<float>(12, 6, {0.25f, -0.75f}),
            (std::vector<float>{0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, -0.75f, -0.75f, -0.75f, -0.75f, -0.75f, -0.75f}));
  EXPECT_EQ(fill<std::int16_t>(3, 2, {1.0f, 2.0f}), (std::vector<std::int16_t>{32767, 32767, 32767}));
  EXPECT_EQ(fill<std::int16_t>(2, 1, {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity()}),
            (std::vector<std::int16_t>{0, -32768}));
}

TEST(FillOutput, AStreamWithoutChannelsWritesNothing) {
  std::size_t taken = 1;
  EXPECT_EQ(fill<float>(4, 0, {}, &taken), std::vector<float>(4, 99.0f));
  EXPECT_EQ(taken, 0u);
}

}  // namespace
}  // namespace tirnel::reader
