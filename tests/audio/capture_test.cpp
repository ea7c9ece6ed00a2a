/*
 * Checks microphone capture against a fake audio host, from raw device samples to the 16-bit mono
 * blocks a receiver reads. The first tests call the downmix directly; the fixture tests then open
 * devices through open_microphone, which takes the sending end of a channel while the test holds
 * the receiving end. A fake host has to be in scope before a device is opened or listed, since the
 * code under test is never handed one directly. The rest covers stream error logging and the
 * list_mics command.
 */
#include "audio/capture.h"

#include <limits>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform_fake/fake_audio_host.h"
#include "support/command_app.h"
#include "support/process_log.h"

namespace tirnel::audio {
namespace {

using platform::SampleFormat;
using platform::StreamConfig;
using ::testing::HasSubstr;

// Views the typed samples as raw bytes, the form downmix_to_mono takes. The view points into the
// by-value vector, which lives until the call has returned.
template <class Sample>
Block mix(std::vector<Sample> samples, std::size_t channels) {
  return downmix_to_mono<Sample>(std::as_bytes(std::span(samples)), channels);
}

TEST(SampleConversion, EachFormatBecomesSixteenBitSigned) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), infinity = std::numeric_limits<float>::infinity();
  // Floats are clamped to -1..1, scaled by 32767 and truncated: 0.5 gives 16383.5 and so 16383,
  // and -2.0 stops at -32767, not -32768. NaN of either sign becomes silence.
  EXPECT_EQ(mix<float>({1.5f, -1.0f, 0.00002f, -2.0f, 0.5f, nan, -nan, infinity, -infinity}, 1),
            (Block{32767, -32767, 0, -32767, 16383, 0, 0, 32767, -32767}));
  // The upper 16 bits are kept: 2147418112 is 32767 * 65536. -1 stays -1, where a division
  // truncating toward zero would give 0.
  EXPECT_EQ(mix<std::int32_t>({2147418112, -1, -2147483647 - 1}, 1), (Block{32767, -1, -32768}));
  EXPECT_EQ(mix<std::uint16_t>({0, 32768, 65535}, 1), (Block{-32768, 0, 32767}));
  EXPECT_EQ(mix<std::int16_t>({-32768, 7, 32767}, 1), (Block{-32768, 7, 32767}));
}

TEST(Downmix, MeanOverTheFullChannelCountTruncatedTowardZero) {
  // The frame (1000, -3000) averages to -1000. The frame (-1, 0) gives 0, where an arithmetic
  // shift would round down to -1.
  EXPECT_EQ(mix<std::int16_t>({1000, -3000, 1, 0, -1, 0}, 2), (Block{-1000, 0, 0}));
  // Seven samples of three channels: the last frame is one sample, still divided by three.
  EXPECT_EQ(mix<std::int16_t>({3, 3, 3, 6, 6, 6, 7}, 3), (Block{3, 6, 2}));
  // The sum, 98301, does not fit in 16 bits, so it has to be built in a wider type.
  EXPECT_EQ(mix<std::int16_t>({32767, 32767, 32767}, 3), (Block{32767}));
  // Zero channels must return an empty block before any division by the channel count.
  EXPECT_TRUE(mix<std::int16_t>({1, 2, 3}, 0).empty());
  EXPECT_TRUE(mix<std::int16_t>({}, 2).empty());
}

class Microphone : public ::testing::Test {
 protected:
  platform_fake::FakeAudioHost host;
  // Declared after host, so it is destroyed first and never outlives the host it refers to.
  platform::ScopedAudioHost use{host};
};

TEST_F(Microphone, ChoosesTheNamedDeviceElseTheDefault) {
  host.add_input("Built-in", {1, 48000, SampleFormat::i16});
  host.add_input("Headset", {1, 16000, SampleFormat::i16});
  struct Case {
    const char* setting;
    const char* opened;
  };
  // Names match by exact case, so "headset" falls back to the default, as an empty or unknown name
  // does.
  for (const Case& c : {Case{"", "Built-in"}, Case{"Headset", "Headset"}, Case{"headset", "Built-in"},
                        Case{"Unplugged USB", "Built-in"}}) {
    auto [sink, blocks] = runtime::unbounded<Block>();
    auto open = open_microphone(c.setting, std::move(sink));
    ASSERT_TRUE(open) << c.setting;
    // Built-in is opened in three of the passes, so a count of 1 also shows that the stream from
    // an earlier pass closed with its scope.
    EXPECT_EQ(host.open_streams(c.opened), 1u) << c.setting;
  }
  host.fail_enumeration = "no listing";
  // When listing fails, even a device that exists by name gives way to the default.
  EXPECT_EQ(find_input_device("Headset")->name, "Built-in");
}

TEST_F(Microphone, DeliversMonoBlocksAtTheDeviceRateUntilDropped) {
  host.add_input("Stereo", {2, 44100, SampleFormat::f32});
  auto [sink, blocks] = runtime::unbounded<Block>();
  auto open = open_microphone("", std::move(sink));
  ASSERT_TRUE(open);
  EXPECT_EQ(open->sample_rate, 44100u);
  host.deliver("Stereo", std::vector<float>{0.5f, 0.5f, -1.0f, 1.0f});
  host.deliver("Stereo", std::vector<float>{});
  EXPECT_EQ(blocks.try_recv(), (Block{16383, 0}));
  // An empty delivery still arrives as an empty block; it is not skipped.
  EXPECT_EQ(blocks.try_recv(), Block{});
  // The stream owns the sender, so dropping it ends the channel.
  open.value().stream.reset();
  EXPECT_TRUE(blocks.ended());
}

TEST_F(Microphone, BlocksAreDroppedSilentlyOnceNobodyListens) {
  host.add_input("Mic");
  auto [sink, blocks] = runtime::unbounded<Block>();
  auto open = open_microphone("", std::move(sink));
  ASSERT_TRUE(open);
  blocks.close();
  EXPECT_EQ(host.deliver("Mic", std::vector<std::int16_t>{1, 2}), 1u);
}

TEST_F(Microphone, Failures) {
  auto open_with = [&](auto setup) {
    platform_fake::FakeAudioHost fresh;
    platform::ScopedAudioHost scoped(fresh);
    setup(fresh);
    auto [sink, blocks] = runtime::unbounded<Block>();
    auto open = open_microphone("", std::move(sink));
    // The sink was moved into the call, so the channel has ended only if the failing path
    // destroyed it.
    EXPECT_TRUE(blocks.ended()) << "a failed open keeps no sender";
    return open ? std::string("opened") : open.error().chain();
  };
  EXPECT_EQ(open_with([](auto&) {}), "no microphone found");
  EXPECT_EQ(open_with([](auto& h) { h.add_input("Mic").config.reset(); }),
            "microphone unavailable: The device does not capture.");
  EXPECT_EQ(open_with([](auto& h) { h.add_input("Mic", {0, 48000, SampleFormat::i16}); }),
            "microphone unavailable: the device reports no channels");
  EXPECT_EQ(open_with([](auto& h) { h.add_input("Mic", {1, 48000, SampleFormat::i24}); }),
            "unsupported mic sample format: I24");
  EXPECT_EQ(open_with([](auto& h) { h.add_input("Mic", {1, 48000, SampleFormat::f64}); }),
            "unsupported mic sample format: F64");
  EXPECT_EQ(open_with([](auto& h) { h.add_input("Mic").fail_build = "Device busy."; }), "Device busy.");
  EXPECT_EQ(open_with([](auto& h) { h.add_input("Mic").fail_start = "Cannot start."; }), "Cannot start.");
}

TEST_F(Microphone, MeetingStreamsNameTheFormatWithoutMic) {
  host.add_output("Speakers", {2, 48000, SampleFormat::u8});
  auto [sink, blocks] = runtime::unbounded<Block>();
  auto open = build_capture_stream(*host.default_output(platform::DeviceRole::console), platform::CaptureSource::loopback,
                                   {2, 48000, SampleFormat::u8}, std::move(sink), nullptr);
  ASSERT_FALSE(open);
  EXPECT_EQ(open.error().chain(), "unsupported sample format: U8");
}

TEST(StreamErrors, UnderrunsAreIgnoredOthersLoggedAndFlagged) {
  testing::LogWatch log;
  auto restart = std::make_shared<std::atomic<bool>>(false);
  // Only the message text tells an underrun from a real error here.
  log_stream_error(restart, "buffer underrun or overrun (capture)");
  EXPECT_EQ(log.new_lines(), "");
  EXPECT_FALSE(restart->load());

  log_stream_error(restart, "The device was removed.");
  EXPECT_THAT(log.new_lines(), HasSubstr("audio error: The device was removed.\n"));
  EXPECT_TRUE(restart->load());

  log_stream_error(nullptr, "another");  // the dictation microphone has no flag
  EXPECT_THAT(log.new_lines(), HasSubstr("audio error: another\n"));
}

TEST(ListMics, AnswersTheNamesInOrderOrAnEmptyList) {
  platform_fake::FakeAudioHost host;
  platform::ScopedAudioHost use(host);
  testing::CommandApp app;
  EXPECT_EQ(app.call("list_mics")->value, nlohmann::json::array());

  host.add_input("Built-in Microphone");
  host.add_input("USB Headset");
  auto answer = app.call("list_mics");
  ASSERT_TRUE(answer && answer->resolved);
  EXPECT_EQ(answer->value, (nlohmann::json{"Built-in Microphone", "USB Headset"}));

  host.fail_enumeration = "the server went away";
  // A failed listing answers with an empty array, the same as having no devices.
  EXPECT_EQ(app.call("list_mics")->value, nlohmann::json::array());
}

}  // namespace
}  // namespace tirnel::audio
