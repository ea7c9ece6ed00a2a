// A detector pass over a scripted system: recorders recognised by executable, browsers by
// their recording tabs or Firefox's titles, one log line per program that starts recording,
// and the tab scan's reuse on the virtual clock.

#include "meetings/detect_meetings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform_fake/fake_meeting_platform.h"
#include "runtime/virtual_clock.h"
#include "support/process_log.h"

namespace tirnel::meetings {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Scripts the recorders, windows and tabs of a fake platform, runs detect() and compares the apps
// found, in order. Where reuse or an avoided read matters, the tests also look at the fake's
// counters of window listings and tab reads, or at the log. A detector carries state from one pass
// to the next, namely which programs were recording and its last tab scan, so a test that needs a
// clean start builds another detector. Time moves only when a test advances the virtual clock.
constexpr std::uint32_t chrome_pid = 40;
constexpr platform::WindowId chrome_window = 400;

class Detector : public ::testing::Test {
 protected:
  // Pids run from 100 in list order, while the Chrome window belongs to pid 40, so a browser's
  // windows have to be found without the recorder and the window sharing a pid.
  void record(std::vector<std::string> executables) {
    std::vector<platform::Recorder> recorders;
    std::uint32_t pid = 100;
    for (std::string& executable : executables) recorders.push_back({pid++, std::move(executable)});
    system.set_recorders(std::move(recorders));
  }
  // Replaces the whole window list, not just Chrome's entry. The title is a parameter because a
  // changed title is what makes the browser windows count as different in the scan reuse test.
  void chrome_with_tabs(std::vector<std::string> tabs, std::string title = "Chrome") {
    system.set_windows({{chrome_window, "Google-chrome", std::move(title), chrome_pid, "chrome"}});
    system.set_tabs(chrome_window, std::move(tabs));
  }

  // Members are built from top to bottom and destroyed in reverse, so the clock and the fake
  // platform are in place before the detector exists and outlive the scoped objects that refer to
  // them.
  runtime::VirtualClock clock;
  runtime::ScopedClock installed{clock};
  platform_fake::FakeMeetingPlatform system;
  platform::ScopedMeetingPlatform use_system{system};
  MeetingDetector detector;
};

DetectedApp app(const char* name, bool confirmed) { return {name, name, confirmed}; }

TEST_F(Detector, NothingRecordingFindsNothingAndLogsNothing) {
  testing::LogWatch log;
  EXPECT_TRUE(detector.detect().empty());
  EXPECT_THAT(log.new_lines(), Not(HasSubstr("mic: ")));
  // With no recorder there is no browser to look into, so the pass must end without listing
  // windows.
  EXPECT_EQ(system.window_listings(), 0);
}

TEST_F(Detector, ACallAppIsConfirmedAndItsStartLoggedOnce) {
  testing::LogWatch log;
  record({"Zoom.exe"});
  EXPECT_THAT(detector.detect(), ElementsAre(app("Zoom", true)));
  EXPECT_THAT(detector.detect(), ElementsAre(app("Zoom", true)));
  const std::string lines = log.new_lines();
  EXPECT_THAT(lines, HasSubstr("mic: Zoom.exe started recording (Zoom)"));
  // The first and last match coincide only if the text occurs once; the check above has already
  // shown that it occurs at all.
  EXPECT_EQ(lines.find("started recording"), lines.rfind("started recording")) << lines;
  EXPECT_EQ(system.window_listings(), 0) << "windows are read only for a browser";
}

TEST_F(Detector, AProgramStartingAgainAfterAPassWithoutItIsLoggedAgain) {
  testing::LogWatch log;
  record({"slack"});
  (void)detector.detect();
  // The empty pass between the two is what makes the detector forget slack. Without it the third
  // pass would be a continued recording and log nothing.
  record({});
  (void)detector.detect();
  record({"slack"});
  (void)detector.detect();
  const std::string lines = log.new_lines();
  EXPECT_NE(lines.find("mic: slack started recording (Slack)"), lines.rfind("mic: slack started recording (Slack)"));
}

TEST_F(Detector, AProgramThatIsNoCallAppIsLoggedButNotFound) {
  testing::LogWatch log;
  record({"audacity"});
  EXPECT_TRUE(detector.detect().empty());
  EXPECT_THAT(log.new_lines(), HasSubstr("mic: audacity started recording (not a call app)"));
}

TEST_F(Detector, ABrowserIsNamedByItsRecordingTab) {
  struct Case {
    std::vector<std::string> tabs;
    DetectedApp found;
  };
  // The flag follows the recording marker, not the service name: a recording tab of no known
  // service still gives a confirmed Chrome, while a Meet tab without the marker leaves Chrome
  // unconfirmed.
  const Case cases[] = {
      {{"Inbox", "Meet \u2013 abc-defg-hij \u2013 Camera and microphone recording"}, app("Google Meet", true)},
      {{"Weekly - Zoom - Microphone recording"}, app("Zoom", true)},
      {{"Recorder - Microphone recording"}, app("Chrome", true)},
      {{"Meet - Weekly sync"}, app("Chrome", false)},
      {{}, app("Chrome", false)},
  };
  for (const Case& c : cases) {
    // The clock stands still in this loop, so a shared detector would reuse the first case's tab
    // scan and would not log chrome as starting again.
    MeetingDetector fresh;
    testing::LogWatch log;
    record({"chrome"});
    chrome_with_tabs(c.tabs);
    // The message needs the test for empty, as back() on an empty vector is undefined.
    EXPECT_THAT(fresh.detect(), ElementsAre(c.found)) << (c.tabs.empty() ? "" : c.tabs.back());
    EXPECT_THAT(log.new_lines(), HasSubstr("mic: chrome started recording (Chrome; in front: "));
  }
}

TEST_F(Detector, FirefoxWithoutRecordingTabsIsNamedByAWindowTitle) {
  record({"firefox-esr"});
  // No tabs are scripted, so the name must come from the titles: the mail window and the empty
  // title are passed over and the third window gives Zoom.
  system.set_windows({{1, "Navigator", "Inbox - Mail", 7, "firefox-esr"}, {2, "Navigator", "", 7, "firefox-esr"},
                      {3, "Navigator", "Zoom Meeting", 7, "firefox-esr"}});
  EXPECT_THAT(detector.detect(), ElementsAre(app("Zoom", true)));

  MeetingDetector fresh;
  system.set_windows({{1, "Navigator", "Inbox - Mail", 7, "firefox-esr"}});
  EXPECT_THAT(fresh.detect(), ElementsAre(app("Firefox", false)));
}

TEST_F(Detector, TheSameServiceTwiceIsOneItemFromTheFirstRecorder) {
  // zoom gives Zoom, chrome's tab gives Zoom again and is dropped, slack gives Slack, and the
  // second chrome repeats Zoom once more: four recorders, two items.
  record({"zoom", "chrome", "slack", "chrome"});
  chrome_with_tabs({"Zoom - Microphone recording"});
  EXPECT_THAT(detector.detect(), ElementsAre(app("Zoom", true), app("Slack", true)));
  EXPECT_EQ(system.window_listings(), 1) << "the windows are read once a pass";
}

TEST_F(Detector, OurOwnWindowsAreNeverScannedForTabs) {
  record({"chromium"});
  // The executable and the recording tab would otherwise give a confirmed Google Meet; the
  // window's pid, that of this process, is what rules it out.
  system.set_windows({{chrome_window, "Tirnel", "Tirnel", platform::this_process_id(), "chromium"}});
  system.set_tabs(chrome_window, {"Meet - Weekly sync - Microphone recording"});
  EXPECT_THAT(detector.detect(), ElementsAre(app("Chrome", false)));
  EXPECT_EQ(system.tab_reads(), 0);
}

TEST_F(Detector, ATabScanIsReusedWhileYoungOrWhileTheBrowserWindowsStayTheSame) {
  record({"chrome"});
  chrome_with_tabs({"Zoom - Microphone recording"}, "Zoom");
  EXPECT_THAT(detector.detect(), ElementsAre(app("Zoom", true)));
  EXPECT_EQ(system.tab_reads(), 1);

  // Younger than 2 s: reused though the window's title changed.
  chrome_with_tabs({"Meet - Weekly sync - Microphone recording"}, "Meet");
  // The scan is now 1999 ms old, so the new title and tabs must not show yet.
  clock.advance(2s - 1ms);
  EXPECT_THAT(detector.detect(), ElementsAre(app("Zoom", true)));
  EXPECT_EQ(system.tab_reads(), 1);

  // 2 s old with changed windows: scanned again.
  clock.advance(1ms);
  EXPECT_THAT(detector.detect(), ElementsAre(app("Google Meet", true)));
  EXPECT_EQ(system.tab_reads(), 2);

  // Unchanged windows: reused until the scan is 30 s old.
  system.set_tabs(chrome_window, {"Recorder - Microphone recording"});
  // The age counts from the second scan, so this is 29,999 ms after it. Only the tabs were
  // changed, which the window list does not reveal, hence the outdated Google Meet.
  clock.advance(30s - 1ms);
  EXPECT_THAT(detector.detect(), ElementsAre(app("Google Meet", true)));
  EXPECT_EQ(system.tab_reads(), 2);
  clock.advance(1ms);
  EXPECT_THAT(detector.detect(), ElementsAre(app("Chrome", true)));
  EXPECT_EQ(system.tab_reads(), 3);
}

}  // namespace
}  // namespace tirnel::meetings
