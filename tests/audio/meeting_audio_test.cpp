#include "audio/meeting_audio.h"

#include <chrono>
#include <mutex>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform_fake/fake_audio_host.h"
#include "runtime/virtual_clock.h"
#include "support/eventually.h"
#include "support/process_log.h"

namespace tirnel::audio {
namespace {

using namespace std::chrono_literals;
using platform::DeviceRole;
using platform::SampleFormat;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

class MeetingCapture : public ::testing::Test {
 protected:
  ~MeetingCapture() override {
    if (!audio) return;
    audio->stop.send(StopMeetingAudio{});
    run_until_ended();
  }

  // Turns the loop until it has ended (its block channel then ends too); what it sent meanwhile.
  Block run_until_ended() {
    Block sent;
    EXPECT_TRUE(testing::eventually(
        [&] {
          while (auto block = audio->blocks.try_recv()) sent.insert(sent.end(), block->begin(), block->end());
          if (audio->blocks.ended()) return true;
          if (clock.pending() > 0) {
            clock.advance(20ms);
          } else {
            std::this_thread::yield();
          }
          return false;
        },
        10s, 0ms));
    return sent;
  }

  void start(const std::string& mic = "", bool two_channels = false) {
    auto started = start_meeting_audio(mic, two_channels, [this](const std::string& text) {
      std::lock_guard lock(mutex);
      messages.push_back(text);
    });
    ASSERT_TRUE(started) << started.error();
    audio.emplace(std::move(started).value());
  }

  // Lets the capture loop run `duration` of virtual time, one 20 ms turn after another,
  // calling `each_turn` (if any) while the loop sleeps.
  void run_for(std::chrono::milliseconds duration, const std::function<void()>& each_turn = nullptr) {
    for (auto done = 0ms; done < duration; done += 20ms) {
      ASSERT_TRUE(clock.wait_for_pending(1));
      if (each_turn) each_turn();
      clock.advance(20ms);
    }
    ASSERT_TRUE(clock.wait_for_pending(1));
  }

  // Every sample sent since the last call.
  Block take_samples() {
    Block all;
    while (auto block = audio->blocks.try_recv()) all.insert(all.end(), block->begin(), block->end());
    return all;
  }

  std::vector<std::string> take_messages() {
    std::lock_guard lock(mutex);
    return std::exchange(messages, {});
  }

  runtime::VirtualClock clock;
  runtime::ScopedClock use_clock{clock};
  platform_fake::FakeAudioHost host;
  platform::ScopedAudioHost use_host{host};
  testing::LogWatch log;
  std::optional<MeetingAudio> audio;
  std::mutex mutex;
  std::vector<std::string> messages;
};

const platform::StreamConfig mono16k{1, 16000, SampleFormat::i16};

TEST_F(MeetingCapture, PacedByTheClockOneHundredFiftyMillisecondsBehind) {
  host.add_input("Mic", mono16k);
  start();
  EXPECT_EQ(audio->sample_rate, 16000u);
  EXPECT_EQ(audio->channels, 1u);
  run_for(140ms);
  EXPECT_THAT(take_samples(), IsEmpty());
  run_for(860ms);
  EXPECT_EQ(take_samples().size(), 13600u);  // a stalled device is padded with zeros
}

TEST_F(MeetingCapture, OnlyOneSlotOpensWhenTheRolesShareADevice) {
  host.add_input("Mic", mono16k);
  start();
  const std::string lines = log.new_lines();
  EXPECT_THAT(lines, HasSubstr("notes: mic (default) opened at 16000 Hz\n"));
  EXPECT_THAT(lines, Not(HasSubstr("(communications)")));
  EXPECT_EQ(host.open_streams("Mic"), 1u);
}

TEST_F(MeetingCapture, TwoMicrophonesAreAddedWithSaturation) {
  host.add_input("Webcam", mono16k);
  host.add_input("Headset", mono16k);
  host.set_default_input("Headset", DeviceRole::communications);
  start();
  run_for(160ms);
  (void)take_samples();
  host.deliver("Webcam", std::vector<std::int16_t>(slot_lead, 30000));
  host.deliver("Headset", std::vector<std::int16_t>(slot_lead, 10000));
  run_for(20ms);
  EXPECT_EQ(take_samples(), Block(320, 32767));
}

TEST_F(MeetingCapture, AChosenMicrophoneIsTheOnlyOneCaptured) {
  host.add_input("Webcam", mono16k);
  host.add_input("Headset", mono16k);
  start("Headset");
  EXPECT_EQ(host.open_streams("Headset"), 1u);
  EXPECT_EQ(host.open_streams("Webcam"), 0u);
  EXPECT_THAT(log.new_lines(), HasSubstr("notes: mic (chosen) opened at 16000 Hz\n"));
}

TEST_F(MeetingCapture, FramesCarryTheMicrophoneThenWhatThePcPlays) {
  host.add_input("Mic", {1, 48000, SampleFormat::i16});
  host.add_output("Speakers", {2, 48000, SampleFormat::f32});
  start("", true);
  EXPECT_EQ(audio->channels, 2u);
  run_for(160ms);
  (void)take_samples();
  std::vector<std::int16_t> mic;
  for (std::size_t i = 0; i < slot_lead; ++i) mic.insert(mic.end(), {3, 6, 9});  // 48 kHz
  host.deliver("Mic", mic);
  host.deliver("Speakers", std::vector<float>(2 * 3 * slot_lead, 0.5f));
  run_for(20ms);
  Block samples = take_samples();
  ASSERT_EQ(samples.size(), 640u);
  for (std::size_t i = 0; i < 320; ++i) {
    ASSERT_EQ(samples[2 * i], 6) << "frame " << i;
    ASSERT_EQ(samples[2 * i + 1], 16383) << "frame " << i;
  }
}

// Sample j of a device at `rate` (16 kHz or a multiple): its place at 16 kHz, counted from
// 1, so that the mixed output of an exact capture reads 1, 2, 3, ...
std::int16_t numbered(std::size_t j, std::uint32_t rate) { return static_cast<std::int16_t>(j * 16000 / rate % 30000 + 1); }

TEST_F(MeetingCapture, AMicrophoneDeliveringLateInBurstsOfAnySizeComesOutWholeAndInOrder) {
  struct Case {
    const char* name;
    std::uint32_t rate;
    std::vector<int> first;           // turns of audio each delivery holds, one delivery after another,
    std::vector<int> then;            // and after those these, again and again
    std::vector<std::size_t> blocks;  // the sizes the device cuts a delivery into, in turn
    std::size_t gaps;                 // runs of silence expected within the audio
  };
  const Case cases[] = {
      {"16 kHz, up to 900 ms late", 16000, {}, {1, 6, 1, 1, 3, 2, 45, 1, 5, 1, 1, 20, 4, 1}, {320}, 0},
      {"48 kHz in blocks of odd sizes", 48000, {}, {1, 2, 1, 6, 3, 1, 1, 5, 2, 45}, {479, 481, 7, 1000, 473, 1}, 0},
      {"16 kHz, once 1.6 s late", 16000, std::vector<int>(60, 1), {80, 1, 6, 1, 1, 3, 2, 45}, {320}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.add_input("Mic", {1, c.rate, SampleFormat::i16});
    start();
    run_for(200ms);  // the first buffer comes after the output began, as a real device's does
    std::size_t sent = 0;
    std::size_t burst = 0, block = 0;
    auto turns = [&] { return burst < c.first.size() ? c.first[burst] : c.then[(burst - c.first.size()) % c.then.size()]; };
    int wait = turns();
    auto deliver = [&] {
      if (--wait > 0) return;
      const std::size_t until = sent + static_cast<std::size_t>(turns()) * c.rate / 50;
      while (sent < until) {
        std::vector<std::int16_t> samples;
        for (std::size_t n = std::min(c.blocks[block++ % c.blocks.size()], until - sent); n > 0; --n) samples.push_back(numbered(sent++, c.rate));
        host.deliver("Mic", samples);
      }
      ++burst;
      wait = turns();
    };
    run_for(12000ms, deliver);
    const Block heard = take_samples();

    const auto first = std::find_if(heard.begin(), heard.end(), [](std::int16_t s) { return s != 0; }) - heard.begin();
    Block kept;
    std::size_t gaps = 0;
    for (auto i = static_cast<std::size_t>(first); i < heard.size(); ++i) {
      if (heard[i] != 0) {
        kept.push_back(heard[i]);
      } else if (heard[i - 1] != 0) {
        ++gaps;
      }
    }
    if (!kept.empty() && heard.back() == 0) --gaps;  // the end of what was sent is no gap
    EXPECT_EQ(gaps, c.gaps);
    const int latest = std::max(std::ranges::max(c.then), c.first.empty() ? 0 : std::ranges::max(c.first));
    EXPECT_GE(kept.size(), sent * 16000 / c.rate - slot_lead - 320 * latest) << "held back: the lead and one late delivery at most";
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < kept.size(); ++i) wrong += kept[i] != numbered(i, 16000);
    EXPECT_EQ(wrong, 0u) << "of " << kept.size();

    audio->stop.send(StopMeetingAudio{});
    run_until_ended();
    audio.reset();
    host.unplug("Mic");
  }
}

TEST_F(MeetingCapture, AMicrophoneFasterThanTheClockKeepsItsNewestSecond) {
  host.add_input("Mic", mono16k);
  start();
  run_for(160ms);
  (void)take_samples();
  std::vector<std::int16_t> burst(4000, 1);
  burst.resize(4000 + slot_ring_limit, 2);
  host.deliver("Mic", burst);
  run_for(20ms);
  EXPECT_EQ(take_samples(), Block(320, 1)) << "a late turn takes what waited for it";
  run_for(20ms);
  EXPECT_EQ(take_samples(), Block(320, 2)) << "what was left beyond a second is gone";
}

TEST_F(MeetingCapture, NoMicrophoneAtAllFailsToStart) {
  host.add_output("Speakers");
  auto started = start_meeting_audio("", true, [](const std::string&) {});
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "No microphone found. Check that one is connected.");
}

TEST_F(MeetingCapture, PcAudioThatCannotOpenLeavesItsChannelSilent) {
  host.add_input("Mic", mono16k);
  host.add_output("Speakers").fail_build = "Loopback refused.";
  start("", true);
  EXPECT_THAT(log.new_lines(), HasSubstr("notes: couldn't open PC audio: Loopback refused.\n"));
  run_for(180ms);
  EXPECT_EQ(take_samples(), Block(2 * 480, 0));
}

TEST_F(MeetingCapture, ADeviceChangeReopensTheSlotAndTellsTheUser) {
  host.add_input("Built-in", mono16k);
  host.add_input("USB", {1, 44100, SampleFormat::i16});
  host.set_default_input("Built-in", DeviceRole::communications);
  start();
  (void)log.new_lines();
  host.set_default_input("USB");
  run_for(2000ms);
  EXPECT_THAT(log.new_lines(), HasSubstr("notes: mic (default) opened at 44100 Hz after a device change\n"));
  EXPECT_THAT(take_messages(), ElementsAre("Your microphone changed. Still recording."));
  EXPECT_EQ(host.open_streams("USB"), 1u);

  host.fail_streams("USB", "The device stopped answering.");
  run_for(2000ms);
  EXPECT_THAT(log.new_lines(), HasSubstr("notes: mic (default) opened at 44100 Hz after a device change\n"));
  EXPECT_THAT(take_messages(), ElementsAre("Your microphone changed. Still recording."));
}

TEST_F(MeetingCapture, UnpluggingClosesSilentlyAndPluggingBackReopensWithoutAMessage) {
  host.add_input("Mic", mono16k);
  start();
  auto deliver = [&] { host.deliver("Mic", std::vector<std::int16_t>(320, 100)); };
  run_for(1000ms, deliver);
  (void)log.new_lines();
  host.unplug("Mic");
  run_for(2000ms);
  EXPECT_EQ(host.open_streams("Mic"), 0u);
  EXPECT_THAT(take_messages(), IsEmpty());

  host.add_input("Mic", mono16k);
  run_for(2000ms, deliver);
  EXPECT_THAT(log.new_lines(), HasSubstr("notes: mic (default) opened at 16000 Hz\n"));
  EXPECT_THAT(take_messages(), IsEmpty());
}

TEST_F(MeetingCapture, AGapOfSevenSecondsWarnsOnceAndSaysWhenTheMicrophoneIsBack) {
  host.add_input("Mic", mono16k);
  start();
  auto deliver = [&] { host.deliver("Mic", std::vector<std::int16_t>(320, 1000)); };
  run_for(1000ms, deliver);
  run_for(7000ms);
  EXPECT_THAT(log.new_lines(), HasSubstr("notes: no audio from any microphone\n"));
  EXPECT_THAT(take_messages(), ElementsAre("Your microphone isn't coming through. Check that it's connected."));
  run_for(4000ms, deliver);
  EXPECT_THAT(take_messages(), ElementsAre("Your microphone is back."));
}

TEST_F(MeetingCapture, AMinuteOfSilenceWarnsOnceUntilSoundReturns) {
  host.add_input("Mic", mono16k);
  start();
  bool loud = false;
  auto deliver = [&] { host.deliver("Mic", std::vector<std::int16_t>(320, loud ? 5 : -4)); };
  run_for(60000ms, deliver);
  EXPECT_THAT(take_messages(), IsEmpty()) << "a minute exactly is not more than a minute";
  run_for(2000ms, deliver);  // the next check
  EXPECT_THAT(log.new_lines(), HasSubstr("notes: microphone sends only silence\n"));
  EXPECT_THAT(take_messages(), ElementsAre("We haven't heard your microphone for a minute. Is it muted?"));
  run_for(30000ms, deliver);
  EXPECT_THAT(take_messages(), IsEmpty());

  loud = true;
  run_for(20ms, deliver);
  loud = false;
  run_for(59000ms, deliver);
  EXPECT_THAT(take_messages(), IsEmpty());
  run_for(4000ms, deliver);
  EXPECT_THAT(take_messages(), ElementsAre("We haven't heard your microphone for a minute. Is it muted?"));
}

TEST_F(MeetingCapture, AStopMessageEndsTheLoopWithinOneTurnSendingWhatTheRingsHeld) {
  host.add_input("Mic", mono16k);
  host.add_output("Speakers", {1, 16000, SampleFormat::i16});
  start("", true);
  run_for(200ms);
  (void)take_samples();
  host.deliver("Mic", std::vector<std::int16_t>(3, 7));  // less than the lead: not mixed yet
  host.deliver("Speakers", std::vector<std::int16_t>(2, 9));
  audio->stop.send(StopMeetingAudio{});
  const runtime::SteadyTime stopped = clock.steady_now();
  EXPECT_EQ(run_until_ended(), (Block{7, 9, 7, 9, 7, 0}));
  EXPECT_LE(clock.steady_now() - stopped, 20ms);
  EXPECT_EQ(host.open_streams("Mic"), 0u);
  audio.reset();
}

TEST_F(MeetingCapture, AStopSenderDroppedWithoutAMessageDoesNotStop) {
  host.add_input("Mic", mono16k);
  start();
  audio->stop.close();
  run_for(400ms);
  EXPECT_EQ(take_samples().size(), 16u * 250);
  EXPECT_EQ(host.open_streams("Mic"), 1u);
  audio->blocks.close();  // the notes side is gone: the loop ends at its next send
  clock.advance(20ms);
  testing::eventually([&] { return host.open_streams("Mic") == 0; });
  EXPECT_EQ(host.open_streams("Mic"), 0u);
  EXPECT_EQ(clock.pending(), 0u);
  audio.reset();
}

}  // namespace
}  // namespace tirnel::audio
