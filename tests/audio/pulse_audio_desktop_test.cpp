// The audio devices of the private session's sound server: the microphone "mic" is fed by
// playing into "micfeed", and "speakers" is the default output.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "audio/capture.h"
#include "audio/meeting_audio.h"
#include "audio/speakers.h"
#include "audio/speech_gate.h"
#include "capture/wav.h"
#include "platform_linux/pulse_audio_host.h"
#include "support/command_app.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

namespace tirnel::audio {
namespace {

using namespace std::chrono_literals;

int run(const std::string& command) { return std::system(command.c_str()); }

class PulseDevices : public ::testing::Test {
 protected:
  // Two seconds of speech at 48 kHz, made afresh.
  std::filesystem::path speech() {
    const auto raw = folder / "speech-raw.wav";
    const auto wav = folder / "speech.wav";
    if (!std::filesystem::exists(wav)) {
      EXPECT_EQ(run("espeak-ng -w '" + raw.string() + "' 'Testing the microphone, one two three, testing the microphone.'"), 0);
      EXPECT_EQ(run("sox '" + raw.string() + "' -r 48000 -c 1 '" + wav.string() + "'"), 0);
    }
    return wav;
  }

  // Plays the file into a sink in the background, for as long as this object lives.
  struct Player {
    explicit Player(const std::string& sink, const std::filesystem::path& file) {
      run("paplay -d " + sink + " '" + file.string() + "' & echo $! > '" + pid_file.path().string() + "/pid'");
    }
    ~Player() { run("kill $(cat '" + pid_file.path().string() + "/pid') 2>/dev/null"); }
    // paplay ends once the sink has played the whole file. Its shell has gone, so whoever
    // adopted it reaps it: a zombie counts as ended.
    bool playing() const {
      std::ifstream pid(pid_file.path() / "pid");
      std::string id;
      if (!(pid >> id)) return false;
      std::ifstream stat("/proc/" + id + "/stat");
      std::string line;
      if (!std::getline(stat, line)) return false;
      const auto name_end = line.rfind(')');
      return name_end != std::string::npos && name_end + 2 < line.size() && line[name_end + 2] != 'Z';
    }
    testing::TempDir pid_file;
  };

  testing::TempDir folder;
  platform_linux::PulseAudioHost host;
  platform::ScopedAudioHost use{host};
};

TEST_F(PulseDevices, ListsTheTestMicrophoneButNoMonitor) {
  testing::CommandApp app;
  auto answer = app.call("list_mics");
  ASSERT_TRUE(answer && answer->resolved);
  EXPECT_EQ(answer->value, (nlohmann::json{"mic"}));
}

TEST_F(PulseDevices, SpeechIntoTheMicrophoneArrivesAsMonoBlocksAtTheDeviceRate) {
  const auto file = speech();
  auto [sink, blocks] = runtime::unbounded<Block>();
  auto open = open_microphone("", std::move(sink));
  ASSERT_TRUE(open) << open.error().chain();
  EXPECT_EQ(open->sample_rate, 48000u);
  Player player("micfeed", file);
  float loudest = 0;
  std::size_t samples = 0;
  const auto until = std::chrono::steady_clock::now() + 6s;
  while (std::chrono::steady_clock::now() < until && samples < 48000 * 2) {
    if (auto block = blocks.recv_for(100ms)) {
      samples += block->size();
      loudest = std::max(loudest, static_cast<float>(rms_level(*block)));
    }
  }
  EXPECT_GE(samples, 48000u);
  EXPECT_GT(loudest, 0.05f) << "well above the gate's 0.01";
}

TEST_F(PulseDevices, WhatThePcPlaysArrivesOnTheSecondMeetingChannel) {
  const auto file = speech();
  auto started = start_meeting_audio("", true, [](const std::string&) {});
  ASSERT_TRUE(started) << started.error();
  MeetingAudio audio = std::move(started).value();
  Player player("speakers", file);
  double loudest = 0;
  const auto until = std::chrono::steady_clock::now() + 6s;
  while (std::chrono::steady_clock::now() < until && loudest < 0.05) {
    auto block = audio.blocks.recv_for(100ms);
    if (!block) continue;
    Block them;
    for (std::size_t i = 1; i < block->size(); i += 2) them.push_back((*block)[i]);
    loudest = std::max(loudest, rms_level(them));
  }
  audio.stop.send(StopMeetingAudio{});
  EXPECT_GT(loudest, 0.05);
}

// Keeps every processor busy for as long as it lives, as a parallel build does.
class ProcessorLoad {
 public:
  ProcessorLoad() {
    for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i) {
      threads_.emplace_back([this] {
        std::uint64_t x = 1;
        while (!stop_.load(std::memory_order_relaxed)) x = x * 6364136223846793005ull + 1442695040888963407ull;
        sink_ += x;
      });
    }
  }
  ~ProcessorLoad() {
    stop_ = true;
    for (std::thread& thread : threads_) thread.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> sink_{0};
  std::vector<std::thread> threads_;
};

// A tone that jumps to a new pseudo-random pitch every 10 ms, so that every stretch of it is
// unlike every other and where each piece of it came out says whether time ran straight.
std::vector<std::int16_t> hopping_tone(std::uint32_t seed, std::chrono::seconds length) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> pitch(200.0, 2000.0);
  std::vector<std::int16_t> samples(static_cast<std::size_t>(48000 * length.count()));
  double phase = 0;
  double step = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (i % 480 == 0) step = 2 * M_PI * pitch(random) / 48000;
    phase += step;
    samples[i] = static_cast<std::int16_t>(std::lround(9000 * std::sin(phase)));
  }
  return samples;
}

// Where each 100 ms of `played` (48 kHz) was found in `heard` (16 kHz): its offset and how
// well it matched (normalised correlation, 1 for the same samples).
struct Found {
  std::int64_t offset = -1;
  double match = 0;
};

std::vector<Found> find_pieces(const std::vector<std::int16_t>& played, const std::vector<std::int16_t>& heard) {
  std::vector<double> reference;
  for (std::size_t i = 0; i + 3 <= played.size(); i += 3) reference.push_back((played[i] + played[i + 1] + played[i + 2]) / 3.0);
  std::vector<double> energy(heard.size() + 1, 0.0);  // running sums of squares
  for (std::size_t i = 0; i < heard.size(); ++i) energy[i + 1] = energy[i] + double(heard[i]) * heard[i];
  constexpr std::int64_t piece = 1600;
  // `own` is the piece's own sum of squares.
  auto match_at = [&](std::size_t start, double own, std::int64_t offset) {
    double dot = 0;
    for (std::int64_t i = 0; i < piece; ++i) dot += reference[start + i] * heard[offset + i];
    const double theirs = energy[offset + piece] - energy[offset];
    return theirs > 0 ? dot / std::sqrt(own * theirs) : 0.0;
  };
  const auto last = static_cast<std::int64_t>(heard.size()) - piece;
  std::vector<Found> found;
  for (std::size_t start = 0; start + piece <= reference.size(); start += piece) {
    // The first piece anywhere; each later one near where the one before it ended.
    std::int64_t from = 0, to = std::min<std::int64_t>(last, 16000 * 8);
    if (!found.empty() && found.back().offset >= 0) {
      from = std::max<std::int64_t>(0, found.back().offset + piece - 800);
      to = std::min(last, found.back().offset + piece + 800);
    }
    double own = 0;
    for (std::int64_t i = 0; i < piece; ++i) own += reference[start + i] * reference[start + i];
    Found best;
    for (std::int64_t offset = from; offset <= to; ++offset) {
      const double match = match_at(start, own, offset);
      if (match > best.match) best = {offset, match};
    }
    found.push_back(best);
  }
  return found;
}

TEST_F(PulseDevices, UnderFullProcessorLoadBothMeetingChannelsKeepTheirTimeAndOrder) {
  using namespace std::chrono;
  constexpr seconds length{20};
  struct Feed {
    const char* sink;
    std::size_t channel;
    std::vector<std::int16_t> samples;
  };
  std::vector<Feed> feeds{{"micfeed", 0, hopping_tone(1, length)}, {"speakers", 1, hopping_tone(2, length)}};
  for (const Feed& feed : feeds) {
    auto wav = capture::wav_file(feed.samples, 48000);
    ASSERT_TRUE(wav);
    testing::write_file(folder / (std::string(feed.sink) + ".wav"), *wav);
  }

  std::optional<ProcessorLoad> load(std::in_place);
  auto started = start_meeting_audio("", true, [](const std::string&) {});
  ASSERT_TRUE(started) << started.error();
  MeetingAudio audio = std::move(started).value();
  std::vector<std::unique_ptr<Player>> players;
  for (const Feed& feed : feeds) players.push_back(std::make_unique<Player>(feed.sink, folder / (std::string(feed.sink) + ".wav")));
  // Playing starts within a few seconds even on a busy machine; the frames come at the clock's
  // pace. Once both files have played, what the sinks still hold arrives within the tail.
  std::vector<Block> heard(2);
  constexpr seconds tail{2};
  std::optional<steady_clock::time_point> played;
  const auto until = steady_clock::now() + length + 40s;
  while ((!played || steady_clock::now() < *played + tail) && steady_clock::now() < until) {
    if (!played && std::ranges::none_of(players, [](const auto& player) { return player->playing(); })) {
      played = steady_clock::now();
    }
    auto block = audio.blocks.recv_for(100ms);
    if (!block) continue;
    for (std::size_t i = 0; i + 1 < block->size(); i += 2) {
      heard[0].push_back((*block)[i]);
      heard[1].push_back((*block)[i + 1]);
    }
  }
  audio.stop.send(StopMeetingAudio{});
  load.reset();
  ASSERT_TRUE(played) << "the files did not play within " << (length + 40s).count() << " s";
  ASSERT_GE(heard[0].size(), 16000 * static_cast<std::size_t>(length.count()));

  for (const Feed& feed : feeds) {
    const std::vector<Found> found = find_pieces(feed.samples, heard[feed.channel]);
    std::size_t poor = 0, uneven = 0;
    for (std::size_t i = 0; i < found.size(); ++i) {
      if (found[i].match < 0.9) ++poor;
      if (i > 0 && std::abs(found[i].offset - found[i - 1].offset - 1600) > 16) ++uneven;
    }
    const double span = double(found.back().offset - found.front().offset) / (1600.0 * double(found.size() - 1));
    EXPECT_EQ(poor, 0u) << feed.sink << ": pieces of 100 ms not found whole";
    EXPECT_EQ(uneven, 0u) << feed.sink << ": pieces not where the one before them ended";
    EXPECT_NEAR(span, 1.0, 0.01) << feed.sink << ": the phrase came out stretched by this factor";
  }
}

TEST_F(PulseDevices, MutesAndUnmutesTheDefaultOutput) {
  auto muted = [] { return run("pactl get-sink-mute speakers | grep -q yes") == 0; };
  ASSERT_FALSE(muted());
  EXPECT_TRUE(mute_speakers());
  EXPECT_TRUE(muted());
  EXPECT_FALSE(mute_speakers()) << "already muted: not ours to give back";
  unmute_speakers();
  EXPECT_FALSE(muted());
}

TEST_F(PulseDevices, TellsOfDevicesThatCome) {
  std::atomic<int> changes{0};
  auto watch = host.watch_devices([&] { ++changes; });
  ASSERT_EQ(run("pactl load-module module-null-sink sink_name=extra > '" + (folder / "module").string() + "'"), 0);
  testing::eventually([&] { return changes > 0; });
  run("pactl unload-module $(cat '" + (folder / "module").string() + "')");
  EXPECT_GT(changes.load(), 0);
}

}  // namespace
}  // namespace tirnel::audio
