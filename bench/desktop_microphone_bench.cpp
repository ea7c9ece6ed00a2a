// Time from opening the microphone to its first block, on the private desktop session's
// sound server (run inside scripts/desktop-session). A silent stream plays into the
// microphone's feed throughout, so that the null sink behind it is not idle.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

#include <benchmark/benchmark.h>

#include "audio/capture.h"
#include "platform_linux/pulse_audio_host.h"

namespace {

using namespace tirnel;

void BM_MicrophoneFirstBlock(benchmark::State& state) {
  platform_linux::PulseAudioHost host;
  platform::ScopedAudioHost use(host);
  (void)std::system("pacat --playback -d micfeed --raw --format=s16le --rate=48000 --channels=1 /dev/zero & "
                    "echo $! > /tmp/tirnel-bench-feed.pid");
  // Once the feed plays, the sink is running; connecting to the server is once per process.
  (void)std::system("for i in $(seq 100); do pactl list short sink-inputs | grep -q . && break; sleep 0.05; done");
  (void)host.input_devices();
  std::vector<double> times;
  for (auto _ : state) {
    auto [sink, blocks] = runtime::unbounded<audio::Block>();
    const auto start = std::chrono::steady_clock::now();
    auto open = audio::open_microphone("", std::move(sink));
    if (!open) {
      state.SkipWithError(open.error().chain().c_str());
      break;
    }
    (void)blocks.recv();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(took.count());
    times.push_back(took.count() * 1000);
  }
  (void)std::system("kill $(cat /tmp/tirnel-bench-feed.pid) 2>/dev/null; rm -f /tmp/tirnel-bench-feed.pid");
  if (times.empty()) return;
  std::sort(times.begin(), times.end());
  state.counters["median_ms"] = times[times.size() / 2];
  state.counters["p95_ms"] = times[std::min(times.size() - 1, times.size() * 95 / 100)];
  state.counters["max_ms"] = times.back();
}
BENCHMARK(BM_MicrophoneFirstBlock)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
