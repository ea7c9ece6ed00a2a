// The XDG autostart entry in a temporary $XDG_CONFIG_HOME.

#include "platform_linux/xdg_autostart.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "support/temp_dir.h"

namespace tirnel::platform_linux {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Sets an environment variable for the life of this object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) previous_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (previous_) {
      ::setenv(name_, previous_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> previous_;
};

class Autostart : public ::testing::Test {
 protected:
  TempDir config;
  ScopedEnv use_config{"XDG_CONFIG_HOME", config.path().c_str()};
  XdgAutostart autostart{"/opt/tirnel/tirnel", "tirnel.desktop", "Tirnel"};
  fs::path entry() const { return config / "autostart/tirnel.desktop"; }
};

TEST_F(Autostart, EnablingWritesTheEntryAndDisablingRemovesIt) {
  EXPECT_EQ(autostart.entry_enabled().value(), false);
  ASSERT_TRUE(autostart.enable_entry({"--background"}));
  EXPECT_EQ(read_file(entry()),
            "[Desktop Entry]\nType=Application\nName=Tirnel\nExec=/opt/tirnel/tirnel --background\n"
            "Terminal=false\nNoDisplay=true\nX-GNOME-Autostart-enabled=true\n");
  EXPECT_EQ(fs::status(entry()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(autostart.entry_enabled().value(), true);
  ASSERT_TRUE(autostart.enable_entry({"--background"}));  // writing it again is fine
  ASSERT_TRUE(autostart.disable_entry());
  EXPECT_FALSE(fs::exists(entry()));
  EXPECT_EQ(autostart.entry_enabled().value(), false);
  EXPECT_TRUE(autostart.disable_entry());  // nothing to remove is success
  EXPECT_FALSE(autostart.packaged());
  EXPECT_FALSE(autostart.startup_task("TirnelStartup"));
  EXPECT_FALSE(autostart.activation_kind());
}

TEST_F(Autostart, AnEntryTheDesktopSwitchedOffCountsAsOff) {
  struct Case {
    const char* content;
    bool on;
  };
  for (const Case& c : std::vector<Case>{
           {"[Desktop Entry]\nExec=tirnel\n", true},
           {"[Desktop Entry]\nHidden=true\nExec=tirnel\n", false},
           {"[Desktop Entry]\nHidden = true\n", false},
           {"[Desktop Entry]\nHidden=false\n", true},
           {"[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", false},
           {"[Desktop Entry]\nExec=tirnel\n[Desktop Action quit]\nHidden=true\n", true},
       }) {
    fs::create_directories(entry().parent_path());
    write_file(entry(), c.content);
    EXPECT_EQ(autostart.entry_enabled().value(), c.on) << c.content;
  }
}

TEST_F(Autostart, WithoutXdgConfigHomeTheEntryGoesUnderHome) {
  TempDir home;
  ScopedEnv use_home{"HOME", home.path().c_str()};
  for (const char* config_home : {static_cast<const char*>(nullptr), "relative/folder"}) {
    ScopedEnv unset{"XDG_CONFIG_HOME", config_home};
    EXPECT_EQ(autostart.entry_path().value(), home / ".config/autostart/tirnel.desktop");
    ASSERT_TRUE(autostart.enable_entry({"--background"}));
    EXPECT_TRUE(fs::exists(home / ".config/autostart/tirnel.desktop"));
  }
}

TEST_F(Autostart, AFolderThatCannotBeWrittenIsReported) {
  write_file(config / "autostart", "a file where the folder should be");
  auto enabled = autostart.enable_entry({"--background"});
  ASSERT_FALSE(enabled);
  EXPECT_NE(enabled.error().find("autostart"), std::string::npos) << enabled.error();
}

TEST(DesktopExecLine, QuotesAndEscapesWhatTheFormatAsks) {
  struct Case {
    std::string program;
    std::vector<std::string> args;
    std::string exec;
  };
  for (const Case& c : std::vector<Case>{
           {"/opt/tirnel/tirnel", {"--background"}, "/opt/tirnel/tirnel --background"},
           {"/home/a b/tirnel", {"--background"}, "\"/home/a b/tirnel\" --background"},
           {"/opt/100%/tirnel", {}, "/opt/100%%/tirnel"},
           {"/opt/$x/tirnel", {}, "\"/opt/\\\\$x/tirnel\""},
           {"/opt/it's/tirnel", {}, "\"/opt/it's/tirnel\""},
           {"/opt/a\\b/tirnel", {}, "\"/opt/a\\\\\\\\b/tirnel\""},
           {"/opt/tirnel", {""}, "/opt/tirnel \"\""},
       }) {
    auto exec = desktop_exec_line(c.program, c.args);
    ASSERT_TRUE(exec) << c.program;
    EXPECT_EQ(*exec, c.exec) << c.program;
  }
  EXPECT_FALSE(desktop_exec_line("/opt/a\nb/tirnel", {}));
}

}  // namespace
}  // namespace tirnel::platform_linux
