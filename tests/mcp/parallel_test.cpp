#include "mcp/parallel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace tirnel::mcp {
namespace {

TEST(ForEachIndex, CallsTheBodyOnceForEveryIndex) {
  for (std::size_t count : {0u, 1u, 7u, 1000u}) {
    std::vector<std::atomic<int>> calls(count);
    for_each_index(count, [&](std::size_t i) { ++calls[i]; });
    for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(calls[i].load(), 1) << count << " " << i;
  }
}

// A call that throws, on whichever thread it runs, gives its error to the caller once the
// other threads have stopped, instead of ending the process.
TEST(ForEachIndex, TheFirstErrorOfACallReachesTheCaller) {
  for (std::size_t failing : {0u, 500u, 999u}) {
    std::atomic<std::size_t> calls{0};
    EXPECT_THROW(for_each_index(1000,
                                [&](std::size_t i) {
                                  ++calls;
                                  if (i == failing) throw std::runtime_error("no room");
                                }),
                 std::runtime_error)
        << failing;
    EXPECT_LE(calls.load(), 1000u);
  }
}

// Leaves room for no thread stack, then runs 1,000 calls; exits 0 when all were made.
void run_without_room_for_threads() {
  std::size_t pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  const rlim_t limit = pages * 4096 + (rlim_t{2} << 20);
  const rlimit cap{limit, limit};
  if (setrlimit(RLIMIT_AS, &cap) != 0) std::_Exit(2);
  std::atomic<std::size_t> done{0};
  for_each_index(1000, [&](std::size_t) { ++done; });
  std::_Exit(done == 1000 ? 0 : 1);
}

// With the address space nearly full no thread stack can be mapped: the work is still done,
// on the calling thread, instead of the process ending. Any output is taken by a matcher,
// not a pattern: under AddressSanitizer regcomp binds to Oniguruma's POSIX layer and
// regexec to the C library's, so no output pattern could ever match.
TEST(ForEachIndexDeathTest, WorksOnWhenNoThreadCanBeStarted) {
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "AddressSanitizer maps a stack of its own for every call it follows, which the capped address space refuses";
#endif
  EXPECT_EXIT(run_without_room_for_threads(), ::testing::ExitedWithCode(0), ::testing::_);
}

}  // namespace
}  // namespace tirnel::mcp
