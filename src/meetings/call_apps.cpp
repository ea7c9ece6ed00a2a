/*
 * Matches lower-cased text against fixed tables and phrases, in three separate ways that share no
 * changing state. match_call_app walks the rows of call_apps, comparing whole names and bundle
 * prefixes. meeting_app_name applies phrase rules to a title, with has_meeting_code to find a code
 * inside it, and tab_keyword_service looks for single words. The first match wins in each, so
 * order decides between entries that overlap.
 */
#include "meetings/call_apps.h"

#include <algorithm>
#include <array>
#include <vector>

#include "text/characters.h"

namespace tirnel::meetings {
namespace {

// Names and prefixes must be written in lower case, since match_call_app lower-cases only the
// executable's name. The views point at string literals, so a CallApp may keep display_name after
// the call.
struct CallAppRow {
  std::string_view display_name;
  std::vector<std::string_view> windows;  // whole names, ".exe" included
  std::vector<std::string_view> linux;    // whole names
  std::vector<std::string_view> bundles;  // prefixes
  bool browser = false;
};

// The first row that matches wins.
const std::vector<CallAppRow>& call_apps() {
  // A prefix that ends in a dot matches only names that go on below it; one without a dot also
  // matches longer names, as "com.microsoft.teams" matches "com.microsoft.teams2".
  static const std::vector<CallAppRow> rows{
      {"Zoom", {"zoom.exe"}, {"zoom"}, {"us.zoom."}},
      {"Teams", {"ms-teams.exe", "teams.exe"}, {"teams", "teams-for-linux"}, {"com.microsoft.teams"}},
      {"Slack", {"slack.exe"}, {"slack"}, {"com.tinyspeck.slackmacgap"}},
      {"Webex",
       {"webex.exe", "ciscocollabhost.exe", "ciscowebexstart.exe", "webexmta.exe", "atmgr.exe"},
       {"ciscocollabhost"},
       {"cisco-systems.spark", "com.webex."}},
      {"GoTo Meeting",
       {"g2mcomm.exe", "g2mstart.exe", "gotomeeting.exe", "goto.exe"},
       {},
       {"com.logmein.gotomeeting", "com.logmein.goto"}},
      {"RingCentral", {"ringcentral.exe", "ringcentralmeetings.exe"}, {"ringcentral"}, {"com.ringcentral."}},
      {"Amazon Chime", {"chime.exe"}, {}, {"com.amazon.amazonchime"}},
      {"BlueJeans", {"bluejeans.exe"}, {"bluejeans", "bluejeans-v2"}, {"com.bluejeansnet."}},
      {"Dialpad", {"dialpad.exe"}, {}, {"com.dialpad."}},
      {"FaceTime", {}, {}, {"com.apple.facetime"}},
      {"Discord", {"discord.exe"}, {"discord", "discordcanary", "discordptb"}, {"com.hnc.discord"}},
      {"Skype", {"skype.exe"}, {"skypeforlinux"}, {"com.skype."}},
      {"WhatsApp", {"whatsapp.exe", "whatsapp.root.exe"}, {}, {"net.whatsapp.", "desktop.whatsapp"}},
      {"Telegram", {"telegram.exe"}, {"telegram", "telegram-desktop"}, {"ru.keepcoder.telegram", "org.telegram."}},
      {"Signal", {"signal.exe"}, {"signal-desktop"}, {"org.whispersystems.signal"}},
      {"Chrome", {"chrome.exe"}, {"chrome", "google-chrome", "chromium", "chromium-browser"}, {"com.google.chrome"}, true},
      {"Edge", {"msedge.exe"}, {"msedge", "microsoft-edge"}, {"com.microsoft.edgemac"}, true},
      {"Firefox", {"firefox.exe"}, {"firefox", "firefox-esr", "firefox-bin"}, {"org.mozilla.firefox"}, true},
      {"Brave", {"brave.exe"}, {"brave", "brave-browser"}, {"com.brave.browser"}, true},
      {"Arc", {"arc.exe"}, {}, {"company.thebrowser."}, true},
      {"Opera", {"opera.exe"}, {"opera"}, {"com.operasoftware."}, true},
      {"Vivaldi", {"vivaldi.exe"}, {"vivaldi", "vivaldi-bin"}, {"com.vivaldi."}, true},
      {"Safari", {}, {}, {"com.apple.safari", "com.apple.webkit."}, true},
  };
  return rows;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

bool is_listed(const std::vector<std::string_view>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Like abc-defg-hij: three parts of 3, 4 and 3 characters.
bool is_meeting_code(std::string_view word) {
  std::array<std::size_t, 3> lengths{};
  std::size_t part = 0;
  for (char c : word) {
    if (c == '-') {
      // A third hyphen would make part 3, and the next count would fall outside the array, so the
      // word is refused here.
      if (++part == lengths.size()) return false;
    } else {
      ++lengths[part];
    }
  }
  // "abc-defg-hij" ends with part 2 and lengths 3, 4, 3; "abc-defg" ends with part 1 and is
  // refused.
  return part == 2 && lengths == std::array<std::size_t, 3>{3, 4, 3};
}

// Expects a lower-cased title, because a capital ends a run just as a space or digit does. Each
// longest run of letters and hyphens is tested whole: "meet: abc-defg-hij" gives "meet", an empty
// run and then the code, while "x-abc-defg-hij" is one run and no match.
bool has_meeting_code(std::string_view title) {
  std::size_t start = 0;
  while (start < title.size()) {
    std::size_t end = start;
    while (end < title.size() && ((title[end] >= 'a' && title[end] <= 'z') || title[end] == '-')) ++end;
    if (end > start && is_meeting_code(title.substr(start, end - start))) return true;
    // Steps over the character that ended the run, so the loop moves on even after an empty run.
    start = end + 1;
  }
  return false;
}

}  // namespace

std::optional<CallApp> match_call_app(std::string_view executable) {
  const std::string name = text::to_lower(executable);
  for (const CallAppRow& row : call_apps()) {
    const bool bundle = std::any_of(row.bundles.begin(), row.bundles.end(),
                                    [&](std::string_view prefix) { return name.starts_with(prefix); });
    if (is_listed(row.windows, name) || is_listed(row.linux, name) || bundle) return CallApp{row.display_name, row.browser};
  }
  return std::nullopt;
}

std::optional<std::string> meeting_app_name(std::string_view title) {
  const std::string t = text::to_lower(title);
  if (t.starts_with("meet - ") || t.starts_with("meet \u2013 ") || contains(t, "google meet")) return "Google Meet";
  // The shape alone also fits phrases such as "one-time-fee", so the word is required with it.
  if (contains(t, "meet") && has_meeting_code(t)) return "Google Meet";
  if (contains(t, "microsoft teams") && (contains(t, "meeting") || contains(t, "call"))) return "Teams";
  if (contains(t, "zoom meeting") || contains(t, "zoom workplace")) return "Zoom";
  if (contains(t, "webex") && contains(t, "meeting")) return "Webex";
  if (contains(t, "whereby")) return "Whereby";
  if (contains(t, "jitsi meet")) return "Jitsi Meet";
  return std::nullopt;
}

std::optional<std::string> tab_keyword_service(std::string_view tab_name) {
  // Tried from the top, not by place in the name: "slack meet" gives Google Meet, since "meet"
  // stands before "slack" here.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> keywords{{
      {"zoom", "Zoom"},
      {"teams", "Teams"},
      {"webex", "Webex"},
      {"meet", "Google Meet"},
      {"whereby", "Whereby"},
      {"jitsi", "Jitsi Meet"},
      {"slack", "Slack"},
      {"discord", "Discord"},
  }};
  const std::string name = text::to_lower(tab_name);
  for (const auto& [keyword, service] : keywords) {
    if (contains(name, keyword)) return std::string(service);
  }
  return std::nullopt;
}

}  // namespace tirnel::meetings
