// `install_update` and `set_launch_at_login` through the command bridge.

#include <gtest/gtest.h>

#include "platform_fake/fake_installer.h"
#include "platform_fake/fake_start_at_login.h"
#include "support/command_app.h"
#include "update/pending.h"

namespace tirnel::update {
namespace {

class UpdateCommands : public ::testing::Test {
 protected:
  void make_pending(const std::string& version) {
    app.app().manage(std::make_shared<Pending>());
    shell::Update update;
    update.release.version = version;
    store_pending(*app.app().state<Pending>(), update, "package " + version);
  }

  platform_fake::FakeInstaller installer;
  platform::ScopedPackageInstaller use_installer{installer};
  platform_fake::FakeStartAtLogin start_at_login;
  platform::ScopedStartAtLogin use_start_at_login{start_at_login};
  testing::CommandApp app;
};

TEST_F(UpdateCommands, InstallUpdateAnswersWithTheErrorMessageAlone) {
  EXPECT_EQ(app.call("install_update")->value, "No update is ready yet.");
  make_pending("0.3.0");
  app.state().busy = true;
  auto refused = app.call("install_update");
  EXPECT_FALSE(refused->resolved);
  EXPECT_EQ(refused->value, "Finish your dictation first.");
  EXPECT_EQ(pending_version(app.app()), "0.3.0");

  app.state().busy = false;
  installer.set_failure("the program folder is read-only");
  EXPECT_EQ(app.call("install_update")->value, "the program folder is read-only");
  EXPECT_EQ(app.call("install_update")->value, "No update is ready yet.");

  make_pending("0.3.1");
  installer.set_failure("");
  EXPECT_TRUE(app.call("install_update")->resolved);
  EXPECT_EQ(installer.installed(), std::vector<std::string>{"package 0.3.1"});
  EXPECT_TRUE(app.app().restart_requested());
}

TEST_F(UpdateCommands, SetLaunchAtLoginSwitchesTheEntryOrAnswersItsError) {
  auto on = app.call("set_launch_at_login", {{"enabled", true}});
  EXPECT_TRUE(on->resolved);
  EXPECT_EQ(on->value, nullptr);
  EXPECT_TRUE(start_at_login.entry.has_value());
  EXPECT_TRUE(app.call("set_launch_at_login", {{"enabled", false}})->resolved);
  EXPECT_FALSE(start_at_login.entry.has_value());

  start_at_login.fail_entry_change = "Couldn't create /x/autostart: Permission denied.";
  auto failed = app.call("set_launch_at_login", {{"enabled", true}});
  EXPECT_FALSE(failed->resolved);
  EXPECT_EQ(failed->value, "Couldn't create /x/autostart: Permission denied.");

  auto mistyped = app.call("set_launch_at_login", {{"enabled", "yes"}});
  EXPECT_FALSE(mistyped->resolved);
  EXPECT_EQ(start_at_login.entry, std::nullopt);
}

}  // namespace
}  // namespace tirnel::update
