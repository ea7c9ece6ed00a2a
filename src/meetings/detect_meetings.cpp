/*
 * Turns the programs recording from a microphone into a list of calls. detect logs the new
 * recorders, then looks each one up in the call app table: a calling app counts at once, while a
 * browser is examined through recording_tabs and, for Firefox, through window titles. Two memories
 * outlast a pass, the last recorders and the last tab scan, each behind its own mutex.
 */
#include "meetings/detect_meetings.h"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "meetings/call_apps.h"
#include "paste/foreground.h"
#include "platform/window_manager.h"
#include "runtime/log.h"
#include "text/characters.h"

namespace tirnel::meetings {
namespace {

using namespace std::chrono_literals;

// Other programs' browser windows: our own web view is a browser engine too.
bool is_browser_window(const platform::ClassedWindow& window) {
  if (window.process_id == platform::this_process_id() || !window.executable) return false;
  const auto row = match_call_app(*window.executable);
  return row && row->browser;
}

// FNV-1a over each browser window's id, title length and title, in order: a change of
// windows or titles changes it.
std::uint64_t browser_signature(const std::vector<platform::ClassedWindow>& windows) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  const auto mix = [&](const void* data, std::size_t size) {
    for (const auto* byte = static_cast<const unsigned char*>(data); size-- > 0; ++byte) {
      hash = (hash ^ *byte) * 0x100000001b3ull;
    }
  };
  for (const platform::ClassedWindow& window : windows) {
    if (!is_browser_window(window)) continue;
    // Mixing the length in first marks where a title ends, so its bytes cannot run into the next
    // window's id unnoticed.
    const std::uint64_t length = window.title.size();
    mix(&window.id, sizeof window.id);
    mix(&length, sizeof length);
    mix(window.title.data(), window.title.size());
  }
  return hash;
}

// The service a recording tab names: its title rules first, then the keyword table.
std::optional<std::string> tab_service(const std::string& tab) {
  // The order matters: the keyword table alone would call "Jitsi Meet" Google Meet, because "meet"
  // comes before "jitsi" in it.
  if (auto named = meeting_app_name(tab)) return named;
  return tab_keyword_service(tab);
}

DetectedApp item(std::string name, bool confirmed) { return DetectedApp{name, name, confirmed}; }

}  // namespace

void MeetingDetector::log_new_recorders(const std::vector<std::string>& executables) {
  std::lock_guard lock(recorders_mutex_);
  for (const std::string& executable : executables) {
    if (std::find(previous_recorders_.begin(), previous_recorders_.end(), executable) != previous_recorders_.end()) {
      continue;
    }
    const auto row = match_call_app(executable);
    if (!row) {
      runtime::log(fmt::format("mic: {} started recording (not a call app)", executable));
    } else if (!row->browser) {
      runtime::log(fmt::format("mic: {} started recording ({})", executable, row->display_name));
    } else {
      runtime::log(fmt::format("mic: {} started recording ({}; in front: {})", executable, row->display_name,
                               paste::foreground_app_name()));
    }
  }
  // Replaced whole, not merged, so a program that stops for one pass and then records again is
  // logged again.
  previous_recorders_ = executables;
}

std::vector<std::string> MeetingDetector::recording_tabs(const std::vector<platform::ClassedWindow>& windows) {
  const std::uint64_t signature = browser_signature(windows);
  std::lock_guard lock(tabs_mutex_);
  // Read under the lock, so a caller that waited for another's scan measures its age from after
  // the wait. The lock stays held through the scan, which keeps two callers from scanning at once.
  const runtime::SteadyTime now = runtime::clock().steady_now();
  if (tabs_) {
    const auto age = now - tabs_->at;
    // Under 2 seconds the scan is reused whatever has changed; from 2 to 30 seconds only while the
    // signature is the same. With unchanged windows a scan 12 seconds old is reused and one of 30
    // is redone, since the signature covers window ids and titles but not the tabs' indicators.
    if (age < 2s || (signature == tabs_->signature && age < 30s)) return tabs_->names;
  }
  std::vector<std::string> names;
  for (const platform::ClassedWindow& window : windows) {
    if (!is_browser_window(window)) continue;
    for (std::string& tab : platform::meeting_platform().tab_names(window.id)) {
      if (text::to_lower(tab).find("microphone recording") != std::string::npos) names.push_back(std::move(tab));
    }
  }
  tabs_ = TabScan{now, signature, names};
  return names;
}

std::vector<DetectedApp> MeetingDetector::detect() {
  platform::MeetingPlatform& system = platform::meeting_platform();
  std::vector<std::string> executables;
  for (platform::Recorder& recorder : system.recorders()) executables.push_back(std::move(recorder.executable));
  log_new_recorders(executables);

  // Read at most once a pass, and only for a browser among the recorders.
  std::optional<std::vector<platform::ClassedWindow>> windows;
  std::optional<std::vector<std::string>> tabs;
  const auto visible_windows = [&]() -> const std::vector<platform::ClassedWindow>& {
    if (!windows) windows = system.visible_windows();
    return *windows;
  };

  std::vector<DetectedApp> found;
  for (const std::string& executable : executables) {
    const auto row = match_call_app(executable);
    if (!row) continue;
    std::optional<DetectedApp> detected;
    if (!row->browser) {
      detected = item(std::string(row->display_name), true);
    } else {
      // One list serves all the browsers in a pass: if Chrome and Edge both record and a tab names
      // Google Meet, both become Google Meet and the check below keeps one.
      if (!tabs) tabs = recording_tabs(visible_windows());
      if (!tabs->empty()) {
        for (const std::string& tab : *tabs) {
          if (auto service = tab_service(tab)) {
            detected = item(*service, true);
            break;
          }
        }
        // A tab with the indicator is proof enough of recording, so the browser is confirmed under
        // its own name even when no service is recognised.
        if (!detected) detected = item(std::string(row->display_name), true);
      } else if (row->display_name == "Firefox") {
        // Only the title rules are used here, not the keyword table, so a window titled just
        // "Slack" is not taken for a call.
        for (const platform::ClassedWindow& window : visible_windows()) {
          if (window.title.empty()) continue;
          if (auto service = meeting_app_name(window.title)) {
            detected = item(*service, true);
            break;
          }
        }
        if (!detected) detected = item("Firefox", false);
      } else {
        detected = item(std::string(row->display_name), false);
      }
    }
    // Every path above has set detected, so it can be read here. Two processes of one app, such as
    // "ms-teams.exe" and "teams.exe", leave a single item, the first.
    const bool known = std::any_of(found.begin(), found.end(), [&](const DetectedApp& d) { return d.app == detected->app; });
    if (!known) found.push_back(std::move(*detected));
  }
  return found;
}

std::vector<DetectedApp> detect_meetings() {
  // Static, because the log lines and the reuse of tab scans depend on what earlier calls left in
  // it.
  static MeetingDetector detector;
  return detector.detect();
}

}  // namespace tirnel::meetings
