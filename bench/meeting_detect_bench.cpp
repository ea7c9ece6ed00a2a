// One pass of the meeting detector, as the watcher runs it every second for the life of the
// program, on the in-memory platform: 50 windows and 10 recorders, among them a browser, so
// that the pass also reads the windows and weighs the browser's recording tabs (the scan
// itself is reused, as on most passes). The recorder query counts one call a pass: on the
// Linux backend that call is one round trip to the sound server.

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "meetings/detect_meetings.h"
#include "platform_fake/fake_meeting_platform.h"

namespace {

using namespace tirnel;

void BM_DetectionPass(benchmark::State& state) {
  platform_fake::FakeMeetingPlatform system;
  platform::ScopedMeetingPlatform use(system);
  const char* executables[] = {"zoom", "slack", "audacity", "chromium", "Discord",
                               "obs", "teams-for-linux", "firefox-esr", "arecord", "skypeforlinux"};
  std::vector<platform::Recorder> recorders;
  std::uint32_t pid = 1000;
  for (const char* executable : executables) recorders.push_back({pid++, executable});
  system.set_recorders(recorders);
  std::vector<platform::ClassedWindow> windows;
  for (int i = 0; i < 50; ++i) {
    const bool browser = i % 5 == 0;
    windows.push_back({static_cast<platform::WindowId>(0x1000000 + i), browser ? "Chromium" : "Gedit",
                       "Document " + std::to_string(i) + (browser ? " - Chromium" : " - Text Editor"),
                       browser ? 2000u : 3000u + i, browser ? "chromium" : "gedit"});
  }
  system.set_windows(windows);
  for (int i = 0; i < 50; i += 5) system.set_tabs(windows[i].id, {"Inbox", "Weekly - Zoom - Microphone recording", "News"});

  meetings::MeetingDetector detector;
  std::vector<double> times;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(detector.detect());
    times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  state.counters["median_us"] = times[times.size() / 2];
  state.counters["p95_us"] = times[std::min(times.size() - 1, times.size() * 95 / 100)];
  state.counters["recorder_queries_per_pass"] = double(system.recorder_queries()) / double(times.size());
  state.counters["window_listings_per_pass"] = double(system.window_listings()) / double(times.size());
}
BENCHMARK(BM_DetectionPass)->Iterations(2000)->Unit(benchmark::kMicrosecond);

}  // namespace
