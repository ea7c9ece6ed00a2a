// Developer switches of a later launch: taken only with the developer setting on, then by
// the fixed order of the six kinds.

#include "task/dev_args.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform_fake/fake_accessibility.h"
#include "platform_fake/fake_window_manager.h"
#include "state/screen_task_state.h"
#include "support/command_app.h"
#include "support/process_log.h"
#include "support/run_task.h"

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
  state::screen_task().cancel.store(false);
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"tirnel", "--stop"}, {"tirnel", "--debug-tasks", "on"}, {"tirnel", "--confirm"}}) {
    EXPECT_FALSE(run_dev_args(app.app(), args)) << args[1];
  }
  EXPECT_FALSE(state::screen_task().cancel.load());
  EXPECT_FALSE(fs::exists(marker()));
}

TEST_F(DevArgs, TheFirstKindThatCanActDecides) {
  state::screen_task().cancel.store(false);
  EXPECT_TRUE(run_dev_args(app.app(), {"tirnel", "--stop", "--act"}));  // --act has no value
  EXPECT_TRUE(state::screen_task().cancel.load());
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

// What the window in front showed is the user's alone, like the rest of the data folder: a
// folder left open by an earlier version is closed too.
TEST_F(DevArgs, AScreenDumpIsReadableByTheUserOnly) {
  constexpr platform::WindowId window = 42;
  platform_fake::FakeWindowManager windows;
  platform::ScopedWindowManager use_windows{windows};
  windows.add_window(window, {"Notes", "notes", 1000, platform::Rect{0, 0, 300, 300}});
  windows.set_foreground(window);
  platform_fake::FakeAccessibility tree;
  platform::ScopedAccessibility use_tree{tree};
  using Node = platform_fake::FakeAccessibility::Node;
  const auto root = tree.add(Node{.control_type = platform::control_type::window, .rect = platform::Rect{0, 0, 300, 300}});
  tree.set_window(window, root);
  tree.add(Node{.name = std::string("Send"), .rect = platform::Rect{10, 10, 60, 30}}, root);

  const fs::path folder = app.data() / "screens";
  for (const bool left_open : {false, true}) {
    fs::remove_all(folder);
    if (left_open) {
      fs::create_directory(folder);
      fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    }
    testing::run_task(save_screen_snapshot(app.app(), "front"));
    EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all) << left_open;
    const std::vector<fs::path> dumps{fs::directory_iterator(folder), fs::directory_iterator()};
    ASSERT_EQ(dumps.size(), 1u) << left_open;
    EXPECT_EQ(fs::status(dumps[0]).permissions(), fs::perms::owner_read | fs::perms::owner_write) << left_open;
    EXPECT_THAT(log.new_lines(), HasSubstr("dev: screen saved (1 items)")) << left_open;
  }
}

}  // namespace
}  // namespace tirnel::task
