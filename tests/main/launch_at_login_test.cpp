// Start at login over the in-memory system: the login entry of a program that is not
// packaged, the startup task of a packaged one, and how a start at login is recognised.

#include "main/launch_at_login.h"

#include <gtest/gtest.h>

#include "main/shell_context.h"
#include "platform_fake/fake_start_at_login.h"
#include "shell/headless_host.h"

namespace tirnel::main {
namespace {

using platform::StartupTaskState;
using Strings = std::vector<std::string>;

class LaunchAtLogin : public ::testing::Test {
 protected:
  LaunchAtLogin() {
    shell::Builder builder;
    builder.autostart_args({"--background"});
    auto built = builder.build(build_shell_context(), std::make_unique<shell::HeadlessHost>(), {"tirnel"});
    EXPECT_TRUE(built);
    app = std::move(built.value());
  }
  platform_fake::FakeStartAtLogin system;
  platform::ScopedStartAtLogin use_system{system};
  std::unique_ptr<shell::App> app;
};

TEST_F(LaunchAtLogin, TheLoginEntryStartsTheProgramInTheBackground) {
  EXPECT_FALSE(launch_at_login_enabled());
  ASSERT_TRUE(set_launch_at_login(*app, true));
  EXPECT_EQ(system.entry, Strings{"--background"});
  EXPECT_TRUE(launch_at_login_enabled());
  ASSERT_TRUE(set_launch_at_login(*app, false));
  EXPECT_EQ(system.entry, std::nullopt);
  EXPECT_FALSE(launch_at_login_enabled());
}

TEST_F(LaunchAtLogin, LoginEntryFailuresReadAsOffAndComeBackAsTheCommandsError) {
  system.entry = Strings{"--background"};
  system.fail_entry_query = "access denied";
  EXPECT_FALSE(launch_at_login_enabled());
  system.fail_entry_change = "the entry could not be written";
  EXPECT_EQ(set_launch_at_login(*app, true).error(), "the entry could not be written");
  EXPECT_EQ(set_launch_at_login(*app, false).error(), "the entry could not be written");
}

TEST_F(LaunchAtLogin, TheStartupTaskStateTable) {
  system.is_packaged = true;
  struct Case {
    StartupTaskState state;
    bool on;
    const char* enable_error;  // nullptr: enabling succeeds
  };
  for (const Case& c : std::vector<Case>{
           {StartupTaskState::disabled, false, nullptr},
           {StartupTaskState::disabled_by_user, false, startup_task_held_off.data()},
           {StartupTaskState::enabled, true, nullptr},
           {StartupTaskState::disabled_by_policy, false, startup_task_held_off.data()},
           {StartupTaskState::enabled_by_policy, true, nullptr},
       }) {
    const int value = static_cast<int>(c.state);
    system.task.state = c.state;
    EXPECT_EQ(launch_at_login_enabled(), c.on) << value;
    auto enabled = set_launch_at_login(*app, true);
    EXPECT_EQ(enabled.ok(), c.enable_error == nullptr) << value;
    if (c.enable_error != nullptr) {
      EXPECT_EQ(enabled.error(), c.enable_error) << value;
      EXPECT_FALSE(launch_at_login_enabled()) << value;
    } else {
      EXPECT_TRUE(launch_at_login_enabled()) << value;
    }
  }
  EXPECT_EQ(system.entry_writes, 0u);
}

TEST_F(LaunchAtLogin, StartupTaskFailuresReadAsOffAndComeBackAsWindowsMessages) {
  system.is_packaged = true;
  system.task.state = StartupTaskState::enabled;
  system.task.fail_state = "The RPC server is unavailable.";
  EXPECT_FALSE(launch_at_login_enabled());
  system.task.fail_state.clear();

  system.task.fail_request = "Access is denied.";
  system.task.state = StartupTaskState::disabled;
  EXPECT_EQ(set_launch_at_login(*app, true).error(), "Access is denied.");
  system.task.fail_disable = "The operation was cancelled.";
  EXPECT_EQ(set_launch_at_login(*app, false).error(), "The operation was cancelled.");

  system.task.fail_lookup = "Element not found.";
  EXPECT_FALSE(launch_at_login_enabled());
  EXPECT_EQ(set_launch_at_login(*app, true).error(), "Element not found.");
  EXPECT_EQ(set_launch_at_login(*app, false).error(), "Element not found.");
}

TEST_F(LaunchAtLogin, TurningTheTaskOffLeavesAPolicyAlone) {
  system.is_packaged = true;
  system.task.state = StartupTaskState::enabled;
  ASSERT_TRUE(set_launch_at_login(*app, false));
  EXPECT_EQ(system.task.state, StartupTaskState::disabled);
  EXPECT_FALSE(launch_at_login_enabled());
}

TEST_F(LaunchAtLogin, AStartAtLoginIsTheExactArgumentOrTheTasksActivation) {
  struct Case {
    Strings args;
    bool at_login;
  };
  for (const Case& c : std::vector<Case>{
           {{"tirnel", "--background"}, true},
           {{"tirnel", "--data", "/x", "--background"}, true},
           {{"tirnel"}, false},
           {{"tirnel", "--background=1"}, false},
           {{"tirnel", "--backgrounded"}, false},
           {{"tirnel", "--Background"}, false},
           {{"tirnel", " --background"}, false},
       }) {
    EXPECT_EQ(started_at_login(c.args), c.at_login) << ::testing::PrintToString(c.args);
  }

  system.is_packaged = true;
  struct Activation {
    std::optional<int> kind;
    bool at_login;
  };
  for (const Activation& a : std::vector<Activation>{{1020, true}, {0, false}, {1019, false}, {std::nullopt, false}}) {
    system.activation = a.kind;
    EXPECT_EQ(launched_by_startup_task(), a.at_login);
    // A packaged process ignores the argument: only its activation counts.
    EXPECT_EQ(started_at_login({"tirnel", "--background"}), a.at_login);
  }
}

TEST_F(LaunchAtLogin, AtStartAnEntryThatIsOnIsWrittenAnewAndNoneIsCreated) {
  EXPECT_TRUE(apply_start_at_login(*app, {"tirnel", "--background"}));
  EXPECT_EQ(system.entry, std::nullopt);
  EXPECT_EQ(system.entry_writes, 0u);

  system.entry = Strings{"--old-switch"};
  EXPECT_FALSE(apply_start_at_login(*app, {"tirnel"}));
  EXPECT_EQ(system.entry, Strings{"--background"});
  EXPECT_EQ(system.entry_writes, 1u);

  system.fail_entry_change = "read-only";
  EXPECT_FALSE(apply_start_at_login(*app, {"tirnel"}));  // the failure is ignored
  EXPECT_EQ(system.entry_writes, 1u);

  // A packaged process has no entry to renew.
  system.is_packaged = true;
  system.fail_entry_change.clear();
  system.activation = platform::startup_task_activation_kind;
  EXPECT_TRUE(apply_start_at_login(*app, {"tirnel"}));
  EXPECT_EQ(system.entry_writes, 1u);
}

}  // namespace
}  // namespace tirnel::main
