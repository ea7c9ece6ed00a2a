// A command whose body is not built yet answers so and leaves one line in the process log
// (which these tests share, so the check lives with the other tests that read it).

#include <gtest/gtest.h>

#include "support/command_app.h"
#include "support/process_log.h"

namespace tirnel::main {
namespace {

TEST(NotAvailable, ABodyNotBuiltYetSaysSoAndLogsOneLine) {
  testing::LogWatch log;
  testing::CommandApp app;
  auto answer = app.call("calendar_upcoming", {{"hours", 36}});
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->resolved);
  EXPECT_EQ(answer->value, "This isn't available yet.");
  EXPECT_EQ(log.new_lines().find("UTC  command calendar_upcoming: not available yet\n"), log.new_lines().rfind("UTC  command"));
  EXPECT_NE(log.new_lines().find("UTC  command calendar_upcoming: not available yet\n"), std::string::npos);
}

}  // namespace
}  // namespace tirnel::main
