#include "local/half.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

namespace tirnel::local {
namespace {

TEST(HalfPrecision, EveryHalfWidensAsTheCompilerDoesAndNarrowsBackToItself) {
  for (std::uint32_t bits = 0; bits <= 0xffff; ++bits) {
    const auto half = std::uint16_t(bits);
    const float widened = half_to_float(half);
    const float compilers = float(std::bit_cast<_Float16>(half));
    if (std::isnan(compilers)) {
      EXPECT_TRUE(std::isnan(widened)) << std::hex << bits;
      EXPECT_FALSE(exact_half(widened).has_value()) << std::hex << bits;
      continue;
    }
    ASSERT_EQ(std::bit_cast<std::uint32_t>(widened), std::bit_cast<std::uint32_t>(compilers)) << std::hex << bits;
    ASSERT_EQ(exact_half(widened), std::optional<std::uint16_t>(half)) << std::hex << bits;
  }
}

TEST(HalfPrecision, FloatsThatNoHalfEqualsHaveNone) {
  struct Case {
    const char* what;
    float value;
  };
  const Case cases[] = {
      {"one bit past a half's mantissa", 1.0f + 0x1p-11f},
      {"the lowest bit of a float's mantissa", 1.0f + 0x1p-23f},
      {"past the largest half", 65520.0f},
      {"a power of two above the range", 0x1p16f},
      {"between subnormal halves", 3 * 0x1p-25f},
      {"below the smallest subnormal half", 0x1p-25f},
      {"a float subnormal", 1e-40f},
      {"not a number", std::numeric_limits<float>::quiet_NaN()},
  };
  for (const Case& c : cases) EXPECT_FALSE(exact_half(c.value).has_value()) << c.what;
  // Their neighbours that are halves.
  EXPECT_EQ(exact_half(65504.0f), std::optional<std::uint16_t>(0x7bff));
  EXPECT_EQ(exact_half(0x1p-24f), std::optional<std::uint16_t>(0x0001));
  EXPECT_EQ(exact_half(-0.0f), std::optional<std::uint16_t>(0x8000));
  EXPECT_EQ(exact_half(-std::numeric_limits<float>::infinity()), std::optional<std::uint16_t>(0xfc00));
}

}  // namespace
}  // namespace tirnel::local
