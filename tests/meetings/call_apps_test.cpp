// Calling apps and browsers by executable name, and meeting services by window title.

#include "meetings/call_apps.h"

#include <gtest/gtest.h>

namespace tirnel::meetings {
namespace {

// Runs names and titles through three lookups: match_call_app for executables, meeting_app_name
// for window titles and tab_keyword_service for the titles of recording tabs. In the two tables a
// null expectation means that the lookup must come back empty, and a failing check prints its
// input. The lookups are called without a fixture or set-up, so the cases can be reordered or
// extended freely.
struct NameCase {
  const char* executable;
  const char* display_name;  // null: no row matches
  bool browser;
};

TEST(CallApps, ExecutableNamesMatchTheirRowsWholeOrByBundlePrefix) {
  // The near misses matter as much as the hits: zoomit begins like zoom, and teams.exe.old runs on
  // past .exe, yet neither may match, so a plain prefix comparison would fail here.
  const NameCase cases[] = {
      {"Zoom.exe", "Zoom", false},
      {"zoom", "Zoom", false},
      {"us.zoom.xos", "Zoom", false},
      {"Teams.exe", "Teams", false},
      {"ms-teams.exe", "Teams", false},
      {"teams-for-linux", "Teams", false},
      {"teams.exe.old", nullptr, false},
      {"zoom.exe.bak", nullptr, false},
      {"zoomit", nullptr, false},
      {"CiscoCollabHost", "Webex", false},
      {"skypeforlinux", "Skype", false},
      {"Telegram", "Telegram", false},
      {"chrome.exe", "Chrome", true},
      {"chromium", "Chrome", true},
      {"firefox-esr", "Firefox", true},
      {"firefox.exe", "Firefox", true},
      {"vivaldi-bin", "Vivaldi", true},
      {"com.apple.WebKit.WebContent", "Safari", true},
      {"notepad.exe", nullptr, false},
      {"", nullptr, false},
  };
  for (const NameCase& c : cases) {
    const auto row = match_call_app(c.executable);
    if (c.display_name == nullptr) {
      EXPECT_FALSE(row) << c.executable;
      continue;
    }
    // A fatal check, because the next two lines dereference row.
    ASSERT_TRUE(row) << c.executable;
    EXPECT_EQ(row->display_name, c.display_name) << c.executable;
    EXPECT_EQ(row->browser, c.browser) << c.executable;
  }
}

TEST(CallApps, TitlesNameTheirMeetingService) {
  // The call code counts only together with the word meet: "meet me at abc-defg-hij" is Google
  // Meet, the bare code is nothing, and one letter more (hijk) spoils the match.
  const std::pair<const char*, const char*> cases[] = {
      {"Meet - Weekly sync", "Google Meet"},
      {"Meet \u2013 abc-defg-hij \u2013 Camera and microphone recording", "Google Meet"},
      {"Weekly sync - Google Meet", "Google Meet"},
      {"meet me at abc-defg-hij", "Google Meet"},
      {"meet me at abc-defg-hijk", nullptr},
      {"abc-defg-hij", nullptr},
      {"Chat | Microsoft Teams", nullptr},
      {"Meeting with Ann | Microsoft Teams", "Teams"},
      {"Call with Bo | Microsoft Teams", "Teams"},
      {"Zoom Workplace", "Zoom"},
      {"Zoom Meeting", "Zoom"},
      {"Webex", nullptr},
      {"Webex Meeting", "Webex"},
      {"Standup | Whereby", "Whereby"},
      {"Jitsi Meet", "Jitsi Meet"},
      {"Inbox - Mail", nullptr},
  };
  for (const auto& [title, service] : cases) {
    const auto named = meeting_app_name(title);
    if (service == nullptr) {
      EXPECT_FALSE(named) << title << " gave " << named.value_or("");
    } else {
      // Comparing whole optionals makes an empty result fail the check instead of being
      // dereferenced.
      EXPECT_EQ(named, std::optional<std::string>(service)) << title;
    }
  }
}

TEST(CallApps, TabKeywordsAreTriedInTheirOrder) {
  // This title mentions Teams as well, so the answer shows that Zoom wins when both words are
  // present. The DISCORD case below needs a match that ignores case.
  EXPECT_EQ(tab_keyword_service("Zoom call on Teams - Microphone recording"), "Zoom");
  EXPECT_EQ(tab_keyword_service("Team huddle (Slack) - Microphone recording"), "Slack");
  EXPECT_EQ(tab_keyword_service("DISCORD voice"), "Discord");
  EXPECT_FALSE(tab_keyword_service("Recorder - Microphone recording"));
}

}  // namespace
}  // namespace tirnel::meetings
