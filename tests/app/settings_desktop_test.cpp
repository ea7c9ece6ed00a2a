// The built tirnel's settings view used as a person would, through the accessibility tree of
// its main window's page: "Add to Claude Desktop" writes that assistant's configuration in
// the home, and picking another dictation language writes settings.json, which is a link into
// the user's dotfiles. One tirnel for the group, with a home where Claude Desktop's settings
// folder exists.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "support/atspi_search.h"
#include "support/drop_down.h"
#include "support/status_notifier_watcher.h"
#include "support/temp_dir.h"
#include "support/tirnel_process.h"

namespace tirnel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Child processes run in real time; these bounds only stop a broken run from hanging.
constexpr auto settings_patience = 30s;
constexpr std::uint16_t vk_down = 0x28;
constexpr std::uint16_t vk_up = 0x26;

class SettingsView : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home_ = new TempDir;
    runtime_ = new TempDir;
    fs::permissions(runtime_->path(), fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directories(claude_folder());
    fs::create_directories(data_folder());
    // Dictation in English to start with, in settings kept among the user's dotfiles.
    fs::create_directories(dotfiles_settings().parent_path());
    write_file(dotfiles_settings(), R"({"language": "en", "onboarded": true, "notes_days": 365})");
    fs::create_symlink(dotfiles_settings(), data_folder() / "settings.json");
    // A meeting of 100 days ago, which a year keeps.
    const auto created = std::chrono::system_clock::now() - std::chrono::days(100);
    const std::string id =
        std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(created.time_since_epoch()).count());
    fs::create_directories(old_meeting().parent_path());
    write_file(old_meeting(), R"({"id": )" + id + R"(, "kind": "meeting", "title": "Salary talk", "notes": "Agreed."})");
    pid_ = launch_tirnel(TIRNEL_EXECUTABLE, {.home = home_->path(), .runtime = runtime_->path(), .accessibility = true});
    ASSERT_TRUE(pump_until([] { return windows_of(pid_).count("main") == 1; }, settings_patience)) << "no main window";
    ASSERT_TRUE(pump_until([] { return press("Settings"); }, settings_patience))
        << "no Settings entry in the main window; " << describe_program(pid_)
        << report_on(pid_, {.home = home_->path()});
  }
  static void TearDownTestSuite() {
    stop_tirnel(pid_);
    delete runtime_;
    delete home_;
  }

  static fs::path claude_folder() { return home_->path() / ".config" / "Claude"; }
  static fs::path data_folder() { return home_->path() / ".local" / "share" / "app.tirnel.desktop"; }
  static fs::path dotfiles_settings() { return home_->path() / "dotfiles" / "tirnel" / "settings.json"; }
  static fs::path old_meeting() { return data_folder() / "notes" / "salary.json"; }

  static bool press(const std::string& name) { return press_button(pid_, name); }

  static inline TempDir* home_ = nullptr;
  static inline TempDir* runtime_ = nullptr;
  static inline pid_t pid_ = -1;
};

TEST_F(SettingsView, AddToClaudeDesktopWritesTheAssistantsConfiguration) {
  const fs::path config = claude_folder() / "claude_desktop_config.json";
  ASSERT_TRUE(pump_until([] { return press("Add to Claude Desktop"); }, settings_patience)) << "no enabled Claude button";
  ASSERT_TRUE(pump_until([&] { return read_file(config).find("\"tirnel\"") != std::string::npos; }, settings_patience))
      << "nothing written to " << config;
  const std::string written = read_file(config);
  EXPECT_NE(written.find("\"mcpServers\""), std::string::npos) << written;
  EXPECT_NE(written.find("\"--mcp\""), std::string::npos) << written;
  EXPECT_NE(written.find(TIRNEL_EXECUTABLE), std::string::npos) << written;
  // The button then tells that the registration is made.
  EXPECT_TRUE(pump_until(
      [] { return shows(pid_, named_exactly(ATSPI_ROLE_PUSH_BUTTON, "Connected to Claude Desktop")); }, settings_patience));
}

// A closed select takes the arrow keys: Down picks the next language and saves it, through
// the link.
TEST_F(SettingsView, ChangingTheDictationLanguageWritesTheSettingsFileThroughItsLink) {
  const fs::path settings = data_folder() / "settings.json";
  ASSERT_TRUE(press_key_in_drop_down(pid_, "Language", vk_down, settings_patience));
  // English is first; the next option is the automatic detection.
  EXPECT_TRUE(pump_until([&] { return read_file(settings).find("\"multi\"") != std::string::npos; },
                         settings_patience))
      << read_file(settings);
  EXPECT_TRUE(fs::is_symlink(settings)) << "the link was replaced by a file of its own";
  EXPECT_NE(read_file(dotfiles_settings()).find("\"multi\""), std::string::npos) << read_file(dotfiles_settings());
}

// What an AI app asking the tool server for the list of meetings is told.
std::string meetings_told_to_ai_apps(const fs::path& home) {
  const std::string command = "printf '%s\\n' '{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/call\",\"params\":"
                              "{\"name\":\"list_meetings\"}}' | env -u XDG_DATA_HOME HOME='" + home.string() + "' '" +
                              TIRNEL_EXECUTABLE + "' --mcp";
  std::string told;
  if (FILE* server = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, server)) > 0;) told.append(buffer, got);
    ::pclose(server);
  }
  return told;
}

// Picking a shorter retention for the meeting notes takes the meeting it no longer keeps off
// this PC soon, and AI apps are no longer told of it, with no restart in between.
TEST_F(SettingsView, AShorterMeetingNotesRetentionTakesTheOldMeetingAwayAtOnce) {
  ASSERT_NE(meetings_told_to_ai_apps(home_->path()).find("Salary talk"), std::string::npos) << "not served at first";
  ASSERT_TRUE(press_key_in_drop_down(pid_, "Meeting notes", vk_up, settings_patience));
  // A year is last; the one before it is 90 days.
  ASSERT_TRUE(pump_until([&] { return read_file(dotfiles_settings()).find(R"("notes_days": 90)") != std::string::npos; },
                         settings_patience))
      << read_file(dotfiles_settings());
  EXPECT_TRUE(pump_until([] { return !fs::exists(old_meeting()); }, settings_patience)) << "the meeting is still stored";
  EXPECT_EQ(meetings_told_to_ai_apps(home_->path()).find("Salary talk"), std::string::npos);
}

}  // namespace
}  // namespace tirnel::testing
