// Reading aloud: the source that steps the 24 kHz queue to the device's rate, and whole
// readings against the local cloud peer played into the fake speakers.

#include "reader/read_aloud.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "peers/cloud_service.h"
#include "pipeline/state/dictation_flags.h"
#include "platform/fake/fake_audio_host.h"
#include "reader/read_aloud_state.h"
#include "reader/read_source.h"
#include "support/command_app.h"
#include "support/run_task.h"

namespace tirnel::reader {
namespace {

using namespace std::chrono_literals;

ReadSource source_of(std::vector<float> samples, double step) {
  auto buffer = std::make_shared<ReadBuffer>();
  buffer->samples.assign(samples.begin(), samples.end());
  return ReadSource{.buffer = buffer, .generation = read_generation().load(), .step = step};
}

std::vector<float> take(ReadSource& source, int count) {
  std::vector<float> out;
  for (int k = 0; k < count; ++k) out.push_back(next_sample(source));
  return out;
}

TEST(NextSample, SteppedToTheDevicesRate) {
  ReadSource at_48k = source_of({0.0f, 0.5f, 1.0f / 4}, 0.5);
  EXPECT_EQ(take(at_48k, 6), (std::vector<float>{0.0f, 0.25f, 0.5f, 0.375f, 0.0f, 0.0f}));
  ReadSource at_24k = source_of({0.1f, 0.2f, 0.3f}, 1.0);
  EXPECT_EQ(take(at_24k, 3), (std::vector<float>{0.1f, 0.2f, 0.0f}));
  EXPECT_EQ(at_24k.buffer->samples.size(), 1u);
}

TEST(NextSample, SilenceKeepsItsPlace) {
  ReadSource source = source_of({0.1f, 0.2f, 0.3f}, 1.0);
  read_paused().store(true);
  EXPECT_EQ(next_sample(source), 0.0f);
  read_paused().store(false);
  pipeline::listening().store(true);
  EXPECT_EQ(next_sample(source), 0.0f);
  pipeline::listening().store(false);
  EXPECT_EQ(source.buffer->samples.size(), 3u);
  EXPECT_EQ(next_sample(source), 0.1f);
  read_generation().fetch_add(1);
  EXPECT_EQ(next_sample(source), 0.0f);
  EXPECT_EQ(source.buffer->samples.size(), 2u);
}

TEST(GrowBuffer, LittleEndianPairs) {
  std::deque<float> queue;
  grow_buffer(queue, std::string("\x00\x80\xff\x7f\x01\x00", 6));
  EXPECT_EQ(queue, (std::deque<float>{-1.0f, 32767.0f / 32768, 1.0f / 32768}));
}

class ReadingAloud : public ::testing::Test {
 protected:
  ReadingAloud() {
    setenv("TIRNEL_API_BASE", peer.base_address().c_str(), 1);
    speakers.add_output("speakers", {1, 24000, platform::SampleFormat::f32});
    speakers.set_default_output("speakers");
  }
  ~ReadingAloud() override { unsetenv("TIRNEL_API_BASE"); }

  static actions::VoiceAction action(std::string body) {
    return {.kind = "read", .said = "read this", .body = std::move(body), .read = "permit-1"};
  }

  // Pulls single frames from the speakers until `count` non-silent ones came.
  std::vector<float> played(std::size_t count) {
    std::vector<float> heard;
    for (int tries = 0; heard.size() < count && tries < 5000; ++tries) {
      for (const auto& bytes : speakers.pull_output("speakers", sizeof(float))) {
        float value = 0;
        std::memcpy(&value, bytes.data(), sizeof(float));
        if (value != 0.0f) heard.push_back(value);
      }
      std::this_thread::sleep_for(1ms);
    }
    return heard;
  }

  std::vector<std::string> pill_texts() {
    std::vector<std::string> texts;
    for (const auto& [name, payload] : app.host().windows.at("pill").events) {
      texts.push_back(payload.value("state", "") + ":" + payload.value("text", ""));
    }
    return texts;
  }

  peers::CloudService peer;
  platform::FakeAudioHost speakers;
  platform::ScopedAudioHost use_speakers{speakers};
  testing::CommandApp app;
  const std::string long_body = std::string(40, 'x');
};

TEST_F(ReadingAloud, OddChunksJoinTheirSamplesInOrder) {
  peer.answer("/v1/read", {.content_type = "application/octet-stream",
                           .headers = {{"x-read-chars", "40"}},
                           .chunks = {std::string("\x01", 1), std::string("\x02\x03", 2), std::string("\x04\x05\x06", 3)}});
  auto reading = std::async(std::launch::async, [&] { return testing::run_task(read_aloud(app.app(), action(long_body))); });
  EXPECT_EQ(played(2), (std::vector<float>{float(0x0201) / 32768, float(0x0403) / 32768}));
  auto result = reading.get();
  EXPECT_TRUE(result) << result.error();
  EXPECT_FALSE(reader::reading().load());
  EXPECT_EQ(pill_texts(), (std::vector<std::string>{"reading:Getting it ready…", "reading:Reading aloud", "idle:"}));
  const auto request = peer.requests().at(0);
  EXPECT_EQ(nlohmann::json::parse(request.body),
            (nlohmann::json{{"permit", "permit-1"}, {"said", "read this"}, {"text", long_body}, {"page", false}}));
}

TEST_F(ReadingAloud, FailuresBeforePlaying) {
  struct Case {
    const char* what;
    actions::VoiceAction action;
    std::optional<peers::ServiceAnswer> answer;
    std::string failure;
    bool requested;
  };
  actions::VoiceAction no_permit = action(long_body);
  no_permit.read.reset();
  const std::vector<Case> cases = {
      {"no permit", no_permit, std::nullopt, "Couldn't start reading.", false},
      {"blank body, no window", action("   "), std::nullopt, "Select the text to read first.", false},
      {"ApiError", action(long_body), peers::ServiceAnswer{.status = 402, .body = R"({"error":"Out of reading time."})"},
       "Out of reading time.", true},
      {"HTML", action(long_body), peers::ServiceAnswer{.status = 502, .body = "<html>bad gateway</html>", .content_type = "text/html"},
       "Reading is unavailable right now.", true},
      {"JSON without error", action(long_body), peers::ServiceAnswer{.status = 500, .body = R"({"message":"x"})"},
       "Reading is unavailable right now.", true},
  };
  for (const Case& c : cases) {
    const std::size_t before = peer.requests().size();
    if (c.answer) peer.answer("/v1/read", *c.answer);
    auto result = testing::run_task(read_aloud(app.app(), c.action));
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error(), c.failure) << c.what;
    EXPECT_EQ(peer.requests().size() > before, c.requested) << c.what;
  }
}

TEST_F(ReadingAloud, NoSpeakers) {
  platform::FakeAudioHost none;
  platform::ScopedAudioHost use_none{none};
  peer.answer("/v1/read", {.content_type = "application/octet-stream", .chunks = {std::string(8, '\x01')}});
  auto result = testing::run_task(read_aloud(app.app(), action(long_body)));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "No speakers or headphones found.");
  EXPECT_FALSE(reader::reading().load());
}

}  // namespace
}  // namespace tirnel::reader
