// The audio devices of the private session's sound server: the microphone "mic" is fed by
// playing into "micfeed", and "speakers" is the default output.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "audio/capture.h"
#include "audio/meeting_audio.h"
#include "audio/speakers.h"
#include "audio/speech_gate.h"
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
