// Voice actions on a real desktop: windows of another program brought to the front and
// closed through the window manager, and an app opened from a desktop entry of the test's
// own data folder.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <stdlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "actions/click_close.h"
#include "actions/run_voice_action.h"
#include "platform_linux/desktop_entry_apps.h"
#include "platform_linux/x11_window_manager.h"
#include "platform_linux/xdg_user_folders.h"
#include "support/command_app.h"
#include "support/eventually.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

namespace tirnel::actions {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Set before anything in this program asks GLib for the user's folders: it keeps the
// first answer.
const testing::TempDir& user_folders() {
  static testing::TempDir folders;
  return folders;
}
[[maybe_unused]] const bool user_folders_set = [] {
  setenv("XDG_DATA_HOME", (user_folders().path() / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (user_folders().path() / "config").c_str(), 1);
  return true;
}();

// A window of another program, there until closed.
class ProbeWindow {
 public:
  explicit ProbeWindow(const std::string& title) {
    pid_ = fork();
    if (pid_ == 0) {
      execlp("xmessage", "xmessage", "-title", title.c_str(), "probe", static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~ProbeWindow() {
    if (!exited()) kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  bool exited() {
    if (reaped_) return true;
    reaped_ = waitpid(pid_, nullptr, WNOHANG) == pid_;
    return reaped_;
  }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
};

using testing::eventually;

std::string front_title(platform::WindowManager& windows) {
  const std::optional<platform::WindowId> front = windows.foreground_window();
  return front ? windows.window_title(*front) : std::string();
}

std::optional<platform::WindowId> titled(platform::WindowManager& windows, const std::string& title) {
  for (const platform::TopWindow& window : windows.top_level_windows()) {
    if (window.title == title) return window.id;
  }
  return std::nullopt;
}

class VoiceActionsOnTheDesktop : public ::testing::Test {
 protected:
  runtime::Result<std::string> act(std::string said) {
    return testing::run_task(run_voice_action(app.app(), VoiceAction{.kind = "control", .said = std::move(said)}, "test"));
  }

  std::unique_ptr<platform_linux::X11WindowManager> windows = std::make_unique<platform_linux::X11WindowManager>();
  platform::ScopedWindowManager use_windows{*windows};
  testing::CommandApp app;
};

TEST_F(VoiceActionsOnTheDesktop, SwitchToBringsTheSecondWindowForwardAndCloseClosesIt) {
  ProbeWindow first("Tirnel Probe One");
  ASSERT_TRUE(eventually([&] { return titled(*windows, "Tirnel Probe One").has_value(); }));
  ProbeWindow second("Tirnel Probe Two");
  ASSERT_TRUE(eventually([&] { return front_title(*windows) == "Tirnel Probe Two"; }));
  ASSERT_TRUE(act("switch to tirnel probe one"));
  ASSERT_TRUE(eventually([&] { return front_title(*windows) == "Tirnel Probe One"; }));

  auto switched = act("Switch to Tirnel Probe Two.");
  ASSERT_TRUE(switched) << switched.error();
  EXPECT_EQ(*switched, "✓ Switched to Tirnel Probe Two");
  EXPECT_TRUE(eventually([&] { return front_title(*windows) == "Tirnel Probe Two"; }));

  auto closed = act("close");
  ASSERT_TRUE(closed) << closed.error();
  EXPECT_EQ(*closed, "✓ Closed");
  EXPECT_TRUE(eventually([&] { return second.exited(); }));
  EXPECT_FALSE(first.exited());

  auto quit = testing::run_task(click_or_close(app.app(), "quit tirnel probe one"));
  ASSERT_TRUE(quit) << quit.error();
  EXPECT_EQ(*quit, "✓ Closed Tirnel probe one");
  EXPECT_TRUE(eventually([&] { return first.exited(); }));
}

TEST_F(VoiceActionsOnTheDesktop, OpenStartsTheProgramOfAnInstalledDesktopEntry) {
  const fs::path root = user_folders().path();
  fs::create_directories(root / "data/applications");
  const fs::path recorder = root / "record";
  testing::write_file(recorder,
                      "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.tmp\" && mv \"$0.tmp\" \"$0.out\"\n");
  fs::permissions(recorder, fs::perms::owner_all);
  testing::write_file(root / "data/applications/tirnel-probe-app.desktop",
                      fmt::format("[Desktop Entry]\nType=Application\nName=Tirnel Probe App\nExec={} \"two words\" "
                                  "'$(touch {}/witness)'\n",
                                  recorder.string(), root.string()));
  platform_linux::DesktopEntryApps installed;
  platform::ScopedInstalledApps use_apps{installed};

  auto opened = testing::run_task(
      run_voice_action(app.app(), VoiceAction{.kind = "open", .said = "open the tirnel probe app"}, "test"));
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(*opened, "✓ Opened Tirnel Probe App");
  const fs::path recorded = root / "record.out";
  ASSERT_TRUE(eventually([&] { return fs::exists(recorded); }));
  EXPECT_EQ(testing::read_file(recorded), fmt::format("two words\n$(touch {}/witness)\n", root.string()));
  EXPECT_FALSE(fs::exists(root / "witness"));
}

TEST(UserFoldersOnTheDesktop, XdgUserFoldersAndTheRecentlyUsedList) {
  const fs::path root = user_folders().path();
  fs::create_directories(root / "config");
  fs::create_directories(root / "data");
  testing::write_file(root / "config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"" + (root / "Incoming").string() + "\"\n");
  testing::write_file(root / "data/recently-used.xbel",
                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<xbel version=\"1.0\">\n"
                      "<bookmark href=\"file:///srv/Budget%202024.xlsx\" added=\"2026-01-01T10:00:00Z\" "
                      "modified=\"2026-01-02T10:00:00Z\" visited=\"2026-01-02T10:00:00Z\"/>\n"
                      "<bookmark href=\"https://example.com/page\" added=\"2026-01-01T10:00:00Z\" "
                      "modified=\"2026-01-03T10:00:00Z\" visited=\"2026-01-03T10:00:00Z\"/>\n"
                      "</xbel>\n");
  platform_linux::XdgUserFolders folders;
  EXPECT_EQ(folders.known_folder(platform::KnownFolder::downloads).value(), root / "Incoming");
  const char* home = getenv("HOME");
  ASSERT_NE(home, nullptr);
  EXPECT_EQ(folders.known_folder(platform::KnownFolder::music).value(), fs::path(home) / "Music");
  const std::vector<platform::RecentFile> recent = folders.recent_files();
  ASSERT_EQ(recent.size(), 1u);  // only local files
  EXPECT_EQ(recent[0].name, "Budget 2024.xlsx");
  EXPECT_EQ(recent[0].target, fs::path("/srv/Budget 2024.xlsx"));
  EXPECT_EQ(recent[0].used, runtime::WallTime(std::chrono::sys_days(std::chrono::year(2026) / 1 / 2) + 10h));
}

}  // namespace
}  // namespace tirnel::actions
