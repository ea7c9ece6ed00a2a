#pragma once
// Which calling apps are in a call right now: the programs recording from a microphone,
// recognised by their executable names; for a browser, the meeting service open in it, from
// the tabs that show the browser's recording indicator or, for Firefox, from the window
// titles. Writes one log line whenever a program starts recording.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/meeting_platform.h"
#include "runtime/clock.h"

namespace tirnel::meetings {

struct DetectedApp {
  std::string app;   // the display name that identifies the app ("Zoom", "Google Meet")
  std::string name;  // shown in the offer; the same text as `app`
  bool confirmed = false;  // false: only a browser records and nothing in it was recognised
  friend bool operator==(const DetectedApp&, const DetectedApp&) = default;
};

// One detector's memory between passes: the recorders of the last pass (for the log lines)
// and the last scan of the browsers' recording tabs.
class MeetingDetector {
 public:
  // In the order the recorders were found, no two items with the same `app`. Blocks on the
  // system's queries; never fails (what the system cannot tell only shortens the list).
  std::vector<DetectedApp> detect();

 private:
  struct TabScan {
    runtime::SteadyTime at;
    std::uint64_t signature = 0;
    std::vector<std::string> names;
  };

  void log_new_recorders(const std::vector<std::string>& executables);
  // The names of the tabs showing the recording indicator in other programs' browser windows.
  std::vector<std::string> recording_tabs(const std::vector<platform::ClassedWindow>& windows);

  std::mutex recorders_mutex_;
  std::vector<std::string> previous_recorders_;
  std::mutex tabs_mutex_;
  std::optional<TabScan> tabs_;
};

// A pass of the process's detector; run it on the blocking pool.
std::vector<DetectedApp> detect_meetings();

}  // namespace tirnel::meetings
