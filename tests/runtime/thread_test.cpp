#include "runtime/thread.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "support/process_log.h"

namespace tirnel::runtime {
namespace {

using ::testing::HasSubstr;

TEST(SpawnThread, AnErrorThatEscapesTheBodyIsLoggedAndEndsOnlyItsThread) {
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
    testing::LogWatch log;
    auto thread = spawn_thread({c.name}, c.body);
    ASSERT_TRUE(thread.ok());
    thread->join();
    EXPECT_THAT(log.new_lines(), HasSubstr(c.line));
  }
}

}  // namespace
}  // namespace tirnel::runtime
