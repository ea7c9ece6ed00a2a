#include "audio/speakers.h"

#include <gtest/gtest.h>

#include "platform_fake/fake_audio_host.h"

namespace tirnel::audio {
namespace {

TEST(MuteSpeakers, TrueOnlyWhenThisCallMutedThem) {
  struct Case {
    const char* what;
    bool has_output;
    bool muted_before;
    bool fail_read;
    bool fail_set;
    bool answer;
    bool muted_after;
  };
  const Case cases[] = {
      {"unmuted", true, false, false, false, true, true},
      {"muted by the user", true, true, false, false, false, true},
      {"no output device", false, false, false, false, false, false},
      {"mute state unreadable", true, false, true, false, false, false},
      {"mute refused", true, false, false, true, false, false},
  };
  for (const Case& c : cases) {
    platform_fake::FakeAudioHost host;
    platform::ScopedAudioHost use(host);
    if (c.has_output) host.add_output("Speakers");
    host.muted = c.muted_before;
    if (c.fail_read) host.fail_mute_read = "unreadable";
    if (c.fail_set) host.fail_mute_set = "refused";
    EXPECT_EQ(mute_speakers(), c.answer) << c.what;
    EXPECT_EQ(host.muted, c.muted_after) << c.what;
    EXPECT_EQ(host.mute_calls, c.answer ? 1u : (c.fail_set ? 1u : 0u)) << c.what;
  }
}

TEST(UnmuteSpeakers, UnmutesTheCurrentDefaultAndIgnoresFailures) {
  platform_fake::FakeAudioHost host;
  platform::ScopedAudioHost use(host);
  unmute_speakers();  // no output at all: nothing happens
  host.add_output("Speakers");
  host.muted = true;
  unmute_speakers();
  EXPECT_FALSE(host.muted);
}

}  // namespace
}  // namespace tirnel::audio
