#include "runtime/thread.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>

#include "runtime/log.h"
#include "support/temp_dir.h"

namespace tirnel::runtime {
namespace {

// In a child process, whose log is its own: starts threads whose bodies throw and exits 0
// when each ended with its line in the log and the process lives on.
void throw_on_threads(const std::filesystem::path& folder) {
  open_log(folder);
  struct Case {
    std::string name;
    std::function<void()> body;
    std::string line;
  };
  const Case cases[] = {
      {"tirnel-test", [] { throw std::bad_alloc(); }, "thread tirnel-test ended on an error: std::bad_alloc\n"},
      {"", [] { throw std::runtime_error("no room"); }, "thread (unnamed) ended on an error: no room\n"},
      {"tirnel-test", [] { throw 7; }, "thread tirnel-test ended on an unknown error\n"},
  };
  for (const Case& c : cases) {
    auto thread = spawn_thread({c.name}, c.body);
    if (!thread) std::_Exit(2);
    thread->join();
  }
  const std::string written = testing::read_file(folder / "tirnel.log");
  for (const Case& c : cases) {
    if (written.find(c.line) == std::string::npos) {
      std::fprintf(stderr, "missing \"%s\" in:\n%s", c.line.c_str(), written.c_str());
      std::_Exit(1);
    }
  }
  std::_Exit(0);
}

TEST(SpawnThreadDeathTest, AnErrorThatEscapesTheBodyIsLoggedAndEndsOnlyItsThread) {
  testing::TempDir folder;
  // A matcher, not a pattern: with Oniguruma linked, regcomp and regexec can come from two
  // libraries under AddressSanitizer, and then no pattern matches.
  EXPECT_EXIT(throw_on_threads(folder.path()), ::testing::ExitedWithCode(0), ::testing::_);
}

}  // namespace
}  // namespace tirnel::runtime
