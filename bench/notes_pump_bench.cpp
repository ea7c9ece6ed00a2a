// The meeting upload pump over a scripted two-channel meeting: every 20 ms block through
// cutting at pauses, compaction to speech and upload to the local cloud peer, which answers
// at once. Times an hour of audio, and follows the resident memory over three hours (audio
// is held only until its chunk has gone up).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "http/client.h"
#include "notes/pump.h"
#include "peers/cloud_service.h"
#include "peers/notes_sessions.h"
#include "platform/credentials.h"
#include "platform_fake/fake_credential_store.h"
#include "settings/credentials.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

namespace {

using namespace tirnel;
using Samples = std::vector<std::int16_t>;

constexpr std::size_t block_frames = 320;  // 20 ms
constexpr std::size_t blocks_per_minute = 3'000;

// Resident memory of this process in bytes.
double resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

// Block `n` of the meeting: in each minute the user speaks for a second at 10 s and the other
// side at 40 s, with a pause before the minute's end; a little noise everywhere else.
Samples meeting_block(std::size_t n) {
  const std::size_t in_minute = n % blocks_per_minute;
  const bool me = in_minute >= 500 && in_minute < 550;
  const bool them = in_minute >= 2'000 && in_minute < 2'050;
  Samples block(block_frames * 2);
  for (std::size_t i = 0; i < block_frames; ++i) {
    const auto wave = static_cast<std::int16_t>((i % 16 < 8) ? 2'000 : -2'000);
    const auto noise = static_cast<std::int16_t>((i * 7 + n) % 11) - 5;
    block[2 * i] = me ? wave : noise;
    block[2 * i + 1] = them ? wave : noise;
  }
  return block;
}

struct Run {
  double seconds = 0.0;
  double resident_growth = 0.0;  // largest growth over the resident memory after the first minutes
  double uploaded = 0.0;         // bytes of audio the peer received
  std::size_t uploads = 0;
};

Run pump_meeting(std::size_t minutes) {
  platform_fake::FakeCredentialStore store;
  platform::ScopedCredentialStore installed(store);
  (void)settings::store_credential("session", "bench-token");
  peers::CloudService peer;
  peers::NotesSessions sessions(peer);
  // The peer counts what it received and keeps none of the audio: what grows is the pump's.
  peer.keep_bodies(false);
  sessions.keep_samples(false);
  setenv("TIRNEL_API_BASE", peer.base_address().c_str(), 1);
  auto client = http::Client::create();
  testing::TempDir data;

  auto [sender, receiver] = runtime::bounded<Samples>(64);
  notes::PumpInputs inputs{std::move(receiver), 2, "meeting", "en", {}, 0, *client, nullptr, data.path(),
                           std::make_shared<runtime::Locked<std::vector<notes::Line>>>()};
  notes::LiveNote note{1, runtime::clock().steady_now(),
                       std::make_shared<runtime::Locked<runtime::SteadyTime>>(runtime::clock().steady_now())};
  Run run;
  double baseline = 0.0;
  const auto start = std::chrono::steady_clock::now();
  std::thread source([&, sender = std::move(sender)]() mutable {
    for (std::size_t n = 0; n < minutes * blocks_per_minute; ++n) {
      sender.send(meeting_block(n));
      if (n % blocks_per_minute != 0) continue;
      const double now = resident_bytes();
      if (n == 5 * blocks_per_minute) baseline = now;
      if (baseline > 0.0) run.resident_growth = std::max(run.resident_growth, now - baseline);
    }
  });
  auto outcome = testing::run_task(notes::pump_live(std::move(inputs), std::move(note)));
  source.join();
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  for (const auto& upload : sessions.uploads()) run.uploaded += static_cast<double>(upload.sample_count * 2);
  run.uploads = sessions.uploads().size();
  if (!outcome) run.seconds = -1.0;
  return run;
}

void BM_PumpOneHourOfMeeting(benchmark::State& state) {
  Run run;
  for (auto _ : state) run = pump_meeting(60);
  if (run.seconds < 0.0) state.SkipWithError("the pump failed");
  state.counters["seconds"] = run.seconds;
  state.counters["share_of_real_time"] = run.seconds / 3'600.0;
  state.counters["uploads"] = static_cast<double>(run.uploads);
}

void BM_PumpThreeHoursResidentMemory(benchmark::State& state) {
  Run run;
  for (auto _ : state) run = pump_meeting(180);
  if (run.seconds < 0.0) state.SkipWithError("the pump failed");
  state.counters["resident_growth_MB"] = run.resident_growth / 1e6;
  state.counters["uploaded_MB"] = run.uploaded / 1e6;
}

BENCHMARK(BM_PumpOneHourOfMeeting)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_PumpThreeHoursResidentMemory)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
