// What meeting detection reads of the private desktop session: the programs recording from a
// microphone as the sound server reports them (never what records a sink's monitor), the
// windows with class, title and program, and a window's tabs from the accessibility bus.
// The call window stands in for the programs, copied under the executable names they have.

#include "platform_linux/linux_meeting_platform.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform_linux/atspi_accessibility.h"
#include "platform_linux/x11_window_manager.h"
#include "support/entry_window.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

namespace tirnel::platform_linux {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;

// Child processes run in real time; this bound only stops a broken run from hanging.
constexpr auto patience = 20s;

class MeetingPlatformDesktop : public ::testing::Test {
 protected:
  // The call window named `executable`, started with `arguments`, once its window has the focus.
  std::unique_ptr<testing::EntryWindow> program(const std::string& executable, bool accessible,
                                                const std::vector<std::string>& arguments = {}) {
    const fs::path copy = programs_.path() / executable;
    fs::copy_file(TIRNEL_CALL_WINDOW, copy, fs::copy_options::overwrite_existing);
    auto started = std::make_unique<testing::EntryWindow>(copy.string(), accessible, arguments);
    EXPECT_TRUE(started->ready()) << executable;
    return started;
  }

  testing::TempDir programs_;
  PulseAudioHost audio_;
  X11WindowManager windows_;
  platform::ScopedWindowManager use_windows_{windows_};
  AtspiAccessibility accessibility_;
  platform::ScopedAccessibility use_accessibility_{accessibility_};
  LinuxMeetingPlatform platform_{audio_};
};

TEST_F(MeetingPlatformDesktop, RecordersAreTheProgramsRecordingFromAMicrophoneWhileTheyDo) {
  auto zoom = program("zoom", false);
  auto obs = program("obs", false, {"speakers.monitor"});
  ASSERT_TRUE(zoom->command("record", "recording"));
  ASSERT_TRUE(obs->command("record", "recording"));
  EXPECT_THAT(platform_.recorders(),
              ElementsAre(platform::Recorder{static_cast<std::uint32_t>(zoom->pid()), "zoom"}));
  ASSERT_TRUE(zoom->command("stop", "stopped"));
  // The server hears of the closed stream on the program's own connection.
  EXPECT_TRUE(testing::eventually([&] { return platform_.recorders().empty(); }, patience, 10ms));
}

TEST_F(MeetingPlatformDesktop, WindowsCarryTheirClassTitleAndProgram) {
  auto slack = program("slack", false);
  const auto windows = platform_.visible_windows();
  const auto found = std::find_if(windows.begin(), windows.end(),
                                  [&](const platform::ClassedWindow& window) { return window.id == slack->window(); });
  ASSERT_NE(found, windows.end());
  EXPECT_EQ(*found, (platform::ClassedWindow{slack->window(), "TirnelCallTest", "Call test",
                                             static_cast<std::uint32_t>(slack->pid()), "slack"}));
  EXPECT_EQ(platform_.visible_windows(), windows) << "a second listing reads the same";
}

TEST_F(MeetingPlatformDesktop, AWindowsTabsAreReadFromTheAccessibilityBus) {
  auto browser = program("chromium", true, {"", "Inbox", "Weekly - Microphone recording"});
  std::vector<std::string> tabs;
  EXPECT_TRUE(testing::eventually([&] { return !(tabs = platform_.tab_names(browser->window())).empty(); }, patience,
                                  100ms));
  EXPECT_THAT(tabs, ElementsAre("Inbox", "Weekly - Microphone recording"));
}

}  // namespace
}  // namespace tirnel::platform_linux
