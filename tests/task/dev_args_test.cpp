// Developer switches of a later launch: taken only with the developer setting on, then by
// the fixed order of the six kinds.

#include "task/dev_args.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pipeline/state/screen_task_state.h"
#include "support/command_app.h"
#include "support/process_log.h"

namespace tirnel::task {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

class DevArgs : public ::testing::Test {
 protected:
  DevArgs() { app.state().settings.lock()->developer_switches = true; }
  fs::path marker() const { return app.data() / "debug-tasks"; }

  testing::CommandApp app;
  ::tirnel::testing::LogWatch log;
};

TEST_F(DevArgs, OffByDefaultNoSwitchActs) {
  app.state().settings.lock()->developer_switches = false;
  pipeline::screen_task().cancel.store(false);
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"tirnel", "--stop"}, {"tirnel", "--debug-tasks", "on"}, {"tirnel", "--confirm"}}) {
    EXPECT_FALSE(run_dev_args(app.app(), args)) << args[1];
  }
  EXPECT_FALSE(pipeline::screen_task().cancel.load());
  EXPECT_FALSE(fs::exists(marker()));
}

TEST_F(DevArgs, TheFirstKindThatCanActDecides) {
  pipeline::screen_task().cancel.store(false);
  EXPECT_TRUE(run_dev_args(app.app(), {"tirnel", "--stop", "--act"}));  // --act has no value
  EXPECT_TRUE(pipeline::screen_task().cancel.load());
  EXPECT_THAT(log.new_lines(), HasSubstr("dev: stop\n"));

  EXPECT_TRUE(run_dev_args(app.app(), {"tirnel", "--confirm", "--stop"}));
  EXPECT_THAT(log.new_lines(), HasSubstr("dev: confirm\n"));

  EXPECT_TRUE(run_dev_args(app.app(), {"tirnel", "--debug-tasks", "--stop"}));  // the value is "--stop"
  EXPECT_THAT(log.new_lines(), HasSubstr("dev: stop\n"));
}

TEST_F(DevArgs, TheDebugMarkerOnlyForExactlyOn) {
  EXPECT_TRUE(run_dev_args(app.app(), {"tirnel", "--debug-tasks", "on"}));
  EXPECT_TRUE(fs::is_regular_file(marker()));
  EXPECT_THAT(log.new_lines(), HasSubstr("dev: debug log on (ok)\n"));
  EXPECT_TRUE(run_dev_args(app.app(), {"tirnel", "--debug-tasks", "ON"}));
  EXPECT_FALSE(fs::exists(marker()));
  EXPECT_THAT(log.new_lines(), HasSubstr("dev: debug log ON (ok)\n"));
  EXPECT_TRUE(run_dev_args(app.app(), {"tirnel", "--debug-tasks", "off"}));
  EXPECT_THAT(log.new_lines(), HasSubstr("dev: debug log off (failed)\n"));
}

TEST_F(DevArgs, NoSwitchOrAValueSwitchLastTakesNothing) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"tirnel"}, {"tirnel", "--background"}, {"tirnel", "--dump-screen"}, {"tirnel", "--STOP"},
           {"tirnel", "x", "--task"}}) {
    EXPECT_FALSE(run_dev_args(app.app(), args)) << args.back();
  }
}

}  // namespace
}  // namespace tirnel::task
