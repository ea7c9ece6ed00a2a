// One pass of the meeting detector on the Linux backends of the private desktop session (run
// inside scripts/desktop-session): 10 programs named like call apps and browsers recording
// from the microphone, 50 windows on the screen (theirs and 40 plain ones). The pass asks the
// sound server for the recorders and the window manager for the windows; the browser's tab
// scan is reused, as on most passes. Also the recorder query alone, which is all a pass does
// while no browser records.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "meetings/detect_meetings.h"
#include "platform_linux/atspi_accessibility.h"
#include "platform_linux/linux_meeting_platform.h"
#include "platform_linux/pulse_audio_host.h"
#include "platform_linux/x11_window_manager.h"
#include "support/entry_window.h"
#include "support/temp_dir.h"

// Last: the X11 headers define names (Status, None) that other headers use.
#include <X11/Xlib.h>

namespace {

namespace fs = std::filesystem;
using namespace tirnel;

struct Desk {
  Display* display = XOpenDisplay(nullptr);
  std::vector<Window> windows;
  testing::TempDir programs;
  std::vector<std::unique_ptr<testing::EntryWindow>> recorders;

  // `plain` windows of the bench's own and the call window under each of `executables`,
  // recording; false when one did not start.
  bool set_up(int plain, const std::vector<std::string>& executables) {
    if (display == nullptr) return false;
    for (int i = 0; i < plain; ++i) {
      Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 10 * i, 10, 200, 100, 0, 0, 0);
      XStoreName(display, window, ("Document " + std::to_string(i)).c_str());
      XMapWindow(display, window);
      windows.push_back(window);
    }
    XSync(display, False);
    for (const std::string& executable : executables) {
      const fs::path copy = programs.path() / executable;
      fs::copy_file(TIRNEL_CALL_WINDOW, copy, fs::copy_options::overwrite_existing);
      auto program = std::make_unique<testing::EntryWindow>(copy.string(), false);
      if (!program->ready() || !program->command("record", "recording")) return false;
      recorders.push_back(std::move(program));
    }
    return true;
  }

  ~Desk() {
    recorders.clear();
    if (display == nullptr) return;
    for (Window window : windows) XDestroyWindow(display, window);
    XCloseDisplay(display);
  }
};

void report(benchmark::State& state, std::vector<double>& times) {
  std::sort(times.begin(), times.end());
  state.counters["median_ms"] = times[times.size() / 2];
  state.counters["p95_ms"] = times[std::min(times.size() - 1, times.size() * 95 / 100)];
  state.counters["max_ms"] = times.back();
}

void measure(benchmark::State& state, const std::function<void()>& pass) {
  std::vector<double> times;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    pass();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(took.count());
    times.push_back(took.count() * 1000);
  }
  report(state, times);
}

const std::vector<std::string> call_apps{"zoom",         "slack",         "Discord",        "teams-for-linux", "chromium",
                                         "firefox-esr", "skypeforlinux", "signal-desktop", "telegram-desktop", "ciscocollabhost"};

void BM_DesktopDetectionPass(benchmark::State& state) {
  Desk desk;
  if (!desk.set_up(40, call_apps)) {
    state.SkipWithError("the desktop's windows or recorders did not start");
    return;
  }
  platform_linux::PulseAudioHost audio;
  platform_linux::X11WindowManager windows;
  platform::ScopedWindowManager use_windows(windows);
  platform_linux::AtspiAccessibility accessibility;
  platform::ScopedAccessibility use_accessibility(accessibility);
  platform_linux::LinuxMeetingPlatform system(audio);
  platform::ScopedMeetingPlatform use_system(system);
  meetings::MeetingDetector detector;
  // The first pass connects to the server and scans the browser's tabs.
  const auto first = detector.detect();
  state.counters["apps_found"] = double(first.size());
  state.counters["windows"] = double(windows.top_level_windows().size());
  measure(state, [&] { benchmark::DoNotOptimize(detector.detect()); });
}
BENCHMARK(BM_DesktopDetectionPass)->Iterations(300)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_DesktopRecorderQuery(benchmark::State& state) {
  Desk desk;
  if (!desk.set_up(0, call_apps)) {
    state.SkipWithError("the recorders did not start");
    return;
  }
  platform_linux::PulseAudioHost audio;
  auto found = audio.recorders();
  state.counters["recorders"] = found ? double(found->size()) : 0.0;
  measure(state, [&] { benchmark::DoNotOptimize(audio.recorders()); });
}
BENCHMARK(BM_DesktopRecorderQuery)->Iterations(300)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
