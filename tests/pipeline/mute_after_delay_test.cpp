// Muting the speakers during a recording, and giving them back exactly once.

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "pipeline/mute_after_delay.h"
#include "platform_fake/fake_audio_host.h"
#include "runtime/virtual_clock.h"

namespace tirnel::pipeline {
namespace {

using namespace std::chrono_literals;

class MuteAfterDelay : public ::testing::Test {
 protected:
  MuteAfterDelay() { host.add_output("Speakers"); }
  runtime::VirtualClock clock;
  runtime::ScopedClock use_clock{clock};
  platform_fake::FakeAudioHost host;
  platform::ScopedAudioHost use_host{host};
  MuteFlags flags;
};

TEST_F(MuteAfterDelay, MutesAfter250MsAndTheEndUnmutes) {
  std::thread muter([&] { mute_after_delay(flags); });
  ASSERT_TRUE(clock.wait_for_pending(1));
  clock.advance(249ms);
  EXPECT_FALSE(host.muted);
  clock.advance(1ms);
  muter.join();
  EXPECT_TRUE(host.muted);
  EXPECT_TRUE(flags.muted);

  give_back_speakers(flags);
  EXPECT_FALSE(host.muted);
  give_back_speakers(flags);
  EXPECT_EQ(host.mute_calls, 2u) << "muted once, unmuted once";
}

TEST_F(MuteAfterDelay, ARecordingThatEndsFirstNeverTouchesTheSpeakers) {
  std::thread muter([&] { mute_after_delay(flags); });
  ASSERT_TRUE(clock.wait_for_pending(1));
  clock.advance(100ms);
  give_back_speakers(flags);
  clock.advance(150ms);
  muter.join();
  EXPECT_FALSE(host.muted);
  EXPECT_EQ(host.mute_calls, 0u);
}

TEST_F(MuteAfterDelay, SpeakersTheUserMutedStayMuted) {
  host.muted = true;
  std::thread muter([&] { mute_after_delay(flags); });
  ASSERT_TRUE(clock.wait_for_pending(1));
  clock.advance(250ms);
  muter.join();
  give_back_speakers(flags);
  EXPECT_TRUE(host.muted);
  EXPECT_EQ(host.mute_calls, 0u);
}

// The recording ends while the mute call is under way: the controller finds nothing to give
// back yet, so the mute thread unmutes at once; the speakers end up unmuted, by one unmute.
TEST_F(MuteAfterDelay, AnEndDuringTheMuteCallUnmutesExactlyOnce) {
  host.while_muting = [&] { give_back_speakers(flags); };
  std::thread muter([&] { mute_after_delay(flags); });
  ASSERT_TRUE(clock.wait_for_pending(1));
  clock.advance(250ms);
  muter.join();
  EXPECT_FALSE(host.muted);
  EXPECT_EQ(host.mute_calls, 2u);
  EXPECT_FALSE(flags.muted);
  give_back_speakers(flags);
  EXPECT_EQ(host.mute_calls, 2u);
}

}  // namespace
}  // namespace tirnel::pipeline
