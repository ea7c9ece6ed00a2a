#include "local/working_memory.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace tirnel::local {
namespace {

constexpr std::size_t HUGE_PAGE = std::size_t(2) << 20;

// Below a huge page, at one, and past whole ones by a value or by most of a small page: every
// value can be written and read back, and a block of a huge page or more starts on one, so
// that the system can back its whole huge pages with them.
TEST(WorkingMemory, HalvesHoldEveryValueAndLargeBlocksStartOnAHugePage) {
  const std::size_t counts[] = {1, 1000, HUGE_PAGE / 2, HUGE_PAGE / 2 + 1, 3 * HUGE_PAGE / 2 + 2000};
  for (std::size_t count : counts) {
    const auto halves = unfilled_halves(count);
    for (std::size_t i = 0; i < count; ++i) halves[i] = std::uint16_t(i * 7);
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < count; ++i) wrong += halves[i] != std::uint16_t(i * 7);
    EXPECT_EQ(wrong, 0u) << count;
    if (count * sizeof(std::uint16_t) >= HUGE_PAGE)
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(halves.get()) % HUGE_PAGE, 0u) << count;
  }
}

}  // namespace
}  // namespace tirnel::local
