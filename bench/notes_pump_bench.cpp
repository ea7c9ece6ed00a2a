// The meeting upload pump over a scripted two-channel meeting: every 20 ms block through
// cutting at pauses, compaction to speech and upload to the local cloud peer, which answers
// at once with the minute's lines. Times an hour of audio, and follows the resident memory
// over three hours (audio is held only until its chunk has gone up). The peer runs in a
// child process, so that the memory measured is the program's alone. Then the whole capture
// road of the program on the fake platform, from the devices' 48 kHz buffers through the
// meeting-audio thread to the uploads, an hour fed as fast as it is taken: the processor time
// it costs.

#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "http/client.h"
#include "notes/capture.h"
#include "notes/pump.h"
#include "peers/cloud_service.h"
#include "peers/notes_sessions.h"
#include "platform/audio_host.h"
#include "platform/credentials.h"
#include "platform_fake/fake_audio_host.h"
#include "platform_fake/fake_credential_store.h"
#include "runtime/virtual_clock.h"
#include "settings/credentials.h"
#include "support/command_app.h"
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

// What one side says in a minute: five sentences of about 90 characters, 150 words a
// minute for the two sides together.
constexpr std::size_t lines_per_side = 5;

nlohmann::json minute_lines(std::uint32_t chunk, unsigned channel) {
  nlohmann::json lines = nlohmann::json::array();
  for (std::size_t i = 0; i < lines_per_side; ++i) {
    lines.push_back({{"start", 0.3 * static_cast<double>(i)},
                     {"speaker", channel},
                     {"text", "In minute " + std::to_string(chunk) + " we went over the figures for the quarter and "
                              "agreed who follows up on item " + std::to_string(i) + "."}});
  }
  return lines;
}

struct Received {
  double bytes = 0.0;  // of audio
  std::size_t uploads = 0;
};

// The local cloud peer in a child process: it counts what it received and keeps none of the
// audio, and says each chunk's lines.
class PeerProcess {
 public:
  explicit PeerProcess(std::size_t minutes) {
    int address[2], finish[2];
    if (pipe(address) != 0 || pipe(finish) != 0) std::abort();
    child_ = fork();
    if (child_ < 0) std::abort();
    if (child_ == 0) {
      close(address[0]);
      close(finish[1]);
      serve(minutes, address[1], finish[0]);
      _exit(0);
    }
    close(address[1]);
    close(finish[0]);
    from_peer_ = fdopen(address[0], "r");
    to_peer_ = finish[1];
    char line[128] = {};
    if (from_peer_ == nullptr || std::fgets(line, sizeof line, from_peer_) == nullptr) std::abort();
    base_address_ = std::string(line, std::strcspn(line, "\n"));
  }
  ~PeerProcess() {
    if (to_peer_ >= 0) close(to_peer_);
    std::fclose(from_peer_);
    waitpid(child_, nullptr, 0);
  }
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  const std::string& base_address() const { return base_address_; }

  // Stops the peer and hands back what it received.
  Received finish() {
    close(to_peer_);
    to_peer_ = -1;
    Received received;
    if (std::fscanf(from_peer_, "%lf %zu", &received.bytes, &received.uploads) != 2) std::abort();
    return received;
  }

 private:
  // Answers until the parent closes its end, then writes the totals.
  static void serve(std::size_t minutes, int address, int finish) {
    peers::CloudService peer;
    peers::NotesSessions sessions(peer);
    peer.keep_bodies(false);
    sessions.keep_samples(false);
    peer.answer("/v1/notes", peers::ServiceAnswer{200, R"({"notes":"# Notes","title":"An hour"})"});
    for (std::uint32_t chunk = 0; chunk <= minutes; ++chunk) {
      for (unsigned channel : {0u, 1u}) sessions.say(chunk, channel, minute_lines(chunk, channel));
    }
    FILE* out = fdopen(address, "w");
    std::fprintf(out, "%s\n", peer.base_address().c_str());
    std::fflush(out);
    char ignored;
    while (read(finish, &ignored, 1) > 0) {
    }
    Received received;
    for (const auto& upload : sessions.uploads()) received.bytes += static_cast<double>(upload.sample_count * 2);
    received.uploads = sessions.uploads().size();
    std::fprintf(out, "%.0f %zu\n", received.bytes, received.uploads);
    std::fclose(out);
  }

  pid_t child_ = -1;
  FILE* from_peer_ = nullptr;
  int to_peer_ = -1;
  std::string base_address_;
};

// The heap the transcript's lines hold: the records, their texts where they do not fit in
// the string itself, and the vector's spare room.
double transcript_bytes(const std::vector<notes::Line>& lines) {
  double bytes = static_cast<double>(lines.capacity() * sizeof(notes::Line));
  for (const notes::Line& line : lines) {
    for (const std::string* text : {&line.who, &line.text}) {
      if (text->capacity() > std::string().capacity()) bytes += static_cast<double>(text->capacity() + 1);
    }
  }
  return bytes;
}

struct Run {
  double seconds = 0.0;
  double resident_growth = 0.0;  // largest growth over the resident memory after the first minutes
  Received received;
  std::size_t lines = 0;
  double transcript = 0.0;  // heap bytes of the lines at the end
};

// A signed-in session against the peer.
struct SignedIn {
  explicit SignedIn(const PeerProcess& peer) {
    (void)settings::store_credential("session", "bench-token");
    setenv("TIRNEL_API_BASE", peer.base_address().c_str(), 1);
  }
  platform_fake::FakeCredentialStore store;
  platform::ScopedCredentialStore installed{store};
};

Run pump_meeting(std::size_t minutes) {
  PeerProcess peer(minutes);
  SignedIn signed_in(peer);
  auto client = http::Client::create();
  testing::TempDir data;

  auto [sender, receiver] = runtime::bounded<Samples>(64);
  auto transcript = std::make_shared<runtime::Locked<std::vector<notes::Line>>>();
  notes::PumpInputs inputs{std::move(receiver), 2, "meeting", "en", {}, 0, *client, nullptr, data.path(), transcript};
  notes::LiveNote note{1, runtime::clock().steady_now()};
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
  run.received = peer.finish();
  {
    auto lines = transcript->lock();
    run.lines = lines->size();
    run.transcript = transcript_bytes(*lines);
  }
  if (!outcome) run.seconds = -1.0;
  return run;
}

void BM_PumpOneHourOfMeeting(benchmark::State& state) {
  Run run;
  for (auto _ : state) run = pump_meeting(60);
  if (run.seconds < 0.0) state.SkipWithError("the pump failed");
  state.counters["seconds"] = run.seconds;
  state.counters["share_of_real_time"] = run.seconds / 3'600.0;
  state.counters["uploads"] = static_cast<double>(run.received.uploads);
}

void BM_PumpThreeHoursResidentMemory(benchmark::State& state) {
  Run run;
  for (auto _ : state) run = pump_meeting(180);
  if (run.seconds < 0.0) state.SkipWithError("the pump failed");
  state.counters["resident_growth_MB"] = run.resident_growth / 1e6;
  state.counters["uploaded_MB"] = run.received.bytes / 1e6;
  state.counters["lines"] = static_cast<double>(run.lines);
  state.counters["transcript_MB"] = run.transcript / 1e6;
}

// Processor time so far of this process or, with CLOCK_THREAD_CPUTIME_ID, of the calling thread.
double processor_seconds(clockid_t of = CLOCK_PROCESS_CPUTIME_ID) {
  timespec used{};
  clock_gettime(of, &used);
  return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) / 1e9;
}

struct CaptureRun {
  double processor_seconds = -1.0;  // of the whole program (the peer runs apart)
  double feeding_seconds = 0.0;     // of those, the thread that plays the devices and the clock
  double seconds = 0.0;
  std::size_t uploads = 0;
};

// `minutes` of the scripted meeting captured through the program's commands on the fake
// platform: a 16-bit mono microphone and a float stereo loopback at 48 kHz, each 20 ms
// buffer delivered once the meeting-audio thread waits on the virtual clock, which then moves
// on at once.
CaptureRun capture_meeting(std::size_t minutes) {
  PeerProcess peer(minutes);
  SignedIn signed_in(peer);
  testing::TempDir home;
  setenv("XDG_DATA_HOME", home.path().c_str(), 1);
  runtime::VirtualClock clock;
  runtime::ScopedClock clock_installed(clock);
  platform_fake::FakeAudioHost host;
  host.add_input("Mic");
  host.add_output("Speakers");
  platform::ScopedAudioHost host_installed(host);
  auto client = http::Client::create();
  testing::CommandApp app(false);
  app.register_state(false, *client);

  CaptureRun run;
  const double used_before = processor_seconds();
  const double fed_before = processor_seconds(CLOCK_THREAD_CPUTIME_ID);
  const auto start = std::chrono::steady_clock::now();
  auto started = app.call("notes_start", {{"kind", "meeting"}});
  if (!started || !started->resolved) return run;
  std::vector<std::int16_t> mic(block_frames * 3);
  std::vector<float> speakers(block_frames * 3 * 2);
  for (std::size_t n = 0; n < minutes * blocks_per_minute; ++n) {
    const Samples block = meeting_block(n);
    for (std::size_t i = 0; i < mic.size(); ++i) {
      mic[i] = block[2 * (i / 3)];
      speakers[2 * i] = speakers[2 * i + 1] = static_cast<float>(block[2 * (i / 3) + 1]) / 32768.0f;
    }
    if (!clock.wait_for_pending(1)) return run;
    host.deliver("Mic", mic);
    host.deliver("Speakers", speakers);
    clock.advance(std::chrono::milliseconds(20));
  }
  run.feeding_seconds = processor_seconds(CLOCK_THREAD_CPUTIME_ID) - fed_before;
  // Once the stop has taken the capture, the audio thread sees it at its next wake.
  auto stopped = std::async(std::launch::async, [&] { return app.call("notes_stop", {{"template", nullptr}}); });
  while (stopped.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
    if (!notes::capture_running() && clock.pending() > 1) clock.advance(std::chrono::milliseconds(20));
  }
  const auto answer = stopped.get();
  if (!answer || !answer->resolved) return run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.processor_seconds = processor_seconds() - used_before;
  run.uploads = peer.finish().uploads;
  return run;
}

void BM_CaptureOneHourProcessorTime(benchmark::State& state) {
  CaptureRun run;
  for (auto _ : state) run = capture_meeting(60);
  if (run.processor_seconds < 0.0) state.SkipWithError("the capture failed");
  state.counters["processor_seconds"] = run.processor_seconds;
  state.counters["without_feeding"] = run.processor_seconds - run.feeding_seconds;
  state.counters["seconds"] = run.seconds;
  state.counters["uploads"] = static_cast<double>(run.uploads);
}

BENCHMARK(BM_PumpOneHourOfMeeting)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_PumpThreeHoursResidentMemory)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_CaptureOneHourProcessorTime)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
