// Reading aloud: the source that steps the 24 kHz queue to the device's rate, and whole
// readings against the local cloud peer played into the fake speakers.

#include "reader/read_aloud.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cloud/sentences.h"
#include "platform/credentials.h"
#include "platform_fake/fake_credential_store.h"
#include "reader/read_source.h"
#include "reading_fixture.h"
#include "settings/credentials.h"
#include "state/dictation_flags.h"
#include "state/read_aloud_state.h"
#include "support/network_address.h"
#include "support/process_log.h"
#include "text/utf8.h"

namespace tirnel::reader {
namespace {

using namespace std::chrono_literals;

ReadSource source_of(std::vector<float> samples, double step) {
  auto buffer = std::make_shared<ReadBuffer>();
  buffer->samples.assign(samples.begin(), samples.end());
  return ReadSource{.buffer = buffer, .generation = state::read_generation().load(), .step = step};
}

// The high-water mark of this process's resident memory.
long peak_memory_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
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
  state::read_paused().store(true);
  EXPECT_EQ(next_sample(source), 0.0f);
  state::read_paused().store(false);
  state::listening().store(true);
  EXPECT_EQ(next_sample(source), 0.0f);
  state::listening().store(false);
  EXPECT_EQ(source.buffer->samples.size(), 3u);
  EXPECT_EQ(next_sample(source), 0.1f);
  state::read_generation().fetch_add(1);
  EXPECT_EQ(next_sample(source), 0.0f);
  EXPECT_EQ(source.buffer->samples.size(), 2u);
}

TEST(GrowBuffer, LittleEndianPairs) {
  std::deque<float> queue;
  grow_buffer(queue, std::string("\x00\x80\xff\x7f\x01\x00", 6));
  EXPECT_EQ(queue, (std::deque<float>{-1.0f, 32767.0f / 32768, 1.0f / 32768}));
}

TEST_F(ReadingAloud, OddChunksJoinTheirSamplesInOrder) {
  peer.answer("/v1/read", {.content_type = "application/octet-stream",
                           .headers = {{"x-read-chars", "40"}},
                           .chunks = {std::string("\x01", 1), std::string("\x02\x03", 2), std::string("\x04\x05\x06", 3)}});
  auto reading = std::async(std::launch::async, [&] { return testing::run_task(read_aloud(app.app(), action(long_body))); });
  EXPECT_EQ(played(2), (std::vector<float>{float(0x0201) / 32768, float(0x0403) / 32768}));
  auto result = reading.get();
  EXPECT_TRUE(result) << result.error();
  EXPECT_FALSE(state::reading().load());
  EXPECT_EQ(pill_texts(), (std::vector<std::string>{"reading:Getting it ready…", "reading:Reading aloud", "idle:"}));
  const auto request = peer.requests().at(0);
  EXPECT_EQ(nlohmann::json::parse(request.body),
            (nlohmann::json{{"permit", "permit-1"}, {"said", "read this"}, {"text", long_body}, {"page", false}}));
}

TEST_F(ReadingAloud, TheBodyOrTheWindowsDocumentByTheirLength) {
  struct Case {
    const char* what;
    std::string body;
    std::optional<std::string> document;
    std::string read;
    bool page;
  };
  std::string thirty_nine_letters;
  for (int k = 0; k < 39; ++k) thirty_nine_letters += "é";
  const std::string forty = " " + std::string(40, 'b') + "\n";
  const std::vector<Case> cases = {
      {"40 characters: the body", forty, std::string(30, 'w'), std::string(40, 'b'), false},
      {"39 characters: the window first", thirty_nine_letters, std::string(30, 'w'), std::string(30, 'w'), true},
      {"a document of 20 characters is read", thirty_nine_letters, std::string(20, 'w'), std::string(20, 'w'), true},
      {"one of 19 falls back to the body", thirty_nine_letters, std::string(19, 'w'), thirty_nine_letters, false},
      {"an empty body and 20", "", std::string(20, 'w'), std::string(20, 'w'), true},
      {"a short body and no window", "  short  ", std::nullopt, "short", false},
  };
  peer.answer("/v1/read", streamed({audio({1})}));
  for (const Case& c : cases) {
    windows.set_foreground(std::nullopt);
    if (c.document) show_document(*c.document);
    const testing::LogWatch log;
    auto result = testing::run_task(read_aloud(app.app(), action(c.body)));
    ASSERT_TRUE(result) << c.what << ": " << result.error();
    const auto request = peer.requests().back();
    const auto sent = nlohmann::json::parse(request.body);
    EXPECT_EQ(sent["text"], c.read) << c.what;
    EXPECT_EQ(sent["page"], c.page) << c.what;
    EXPECT_THAT(log.new_lines(), ::testing::HasSubstr(fmt::format("reading: ? of {} characters{}\n",
                                                                  text::count_characters(c.read),
                                                                  c.page ? " (page)" : "")))
        << c.what;
  }
}

TEST_F(ReadingAloud, TheCoveredCharactersOfTheAnswerAreLogged) {
  peer.answer("/v1/read", {.content_type = "application/octet-stream",
                           .headers = {{"x-read-chars", "12"}},
                           .chunks = {audio({1})}});
  const testing::LogWatch log;
  ASSERT_TRUE(testing::run_task(read_aloud(app.app(), action(long_body))));
  EXPECT_THAT(log.new_lines(), ::testing::HasSubstr("reading: 12 of 40 characters\n"));
}

TEST_F(ReadingAloud, PlaysAtTheRateAndInTheFormatOfTheDevice) {
  // 24 kHz speech on a 48 kHz device: every queued sample and then the point halfway to the
  // next; the last sample never starts a pair.
  use_device("48k", {1, 48000, platform::SampleFormat::f32});
  peer.answer("/v1/read", streamed({audio({4096, 8192, 12288})}));
  auto reading = start(action(long_body));
  EXPECT_EQ(played(4), (std::vector<float>{0.125f, 0.1875f, 0.25f, 0.3125f}));
  EXPECT_TRUE(reading.get());

  // A stereo 16-bit device: −1.0 is written as −32767 to both channels.
  use_device("i16", {2, 24000, platform::SampleFormat::i16});
  peer.answer("/v1/read", streamed({audio({-32768, 16384, 1})}));
  reading = start(action(long_body));
  EXPECT_EQ(heard_frames<std::int16_t>(2, 2), (std::vector<std::vector<std::int16_t>>{{-32767, -32767}, {16383, 16383}}));
  EXPECT_TRUE(reading.get());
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
      {"ApiError at the length of an explanation", action(long_body),
       peers::ServiceAnswer{.status = 402, .body = R"({"error":"Out of reading time."})" + std::string(4000, ' ')},
       "Out of reading time.", true},
      {"ApiError longer than an explanation", action(long_body),
       peers::ServiceAnswer{.status = 402, .body = R"({"error":"Out of reading time."})" + std::string(5000, ' ')},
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
  platform_fake::FakeAudioHost none;
  platform::ScopedAudioHost use_none{none};
  peer.answer("/v1/read", {.content_type = "application/octet-stream", .chunks = {std::string(8, '\x01')}});
  auto result = testing::run_task(read_aloud(app.app(), action(long_body)));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "No speakers or headphones found.");
  EXPECT_FALSE(state::reading().load());
}

TEST_F(ReadingAloud, SpeakersThatCannotPlay) {
  struct Case {
    const char* what;
    std::function<void(platform_fake::FakeAudioHost::Device&)> spoil;
    std::string failure;
  };
  const std::vector<Case> cases = {
      {"32-bit integers", [](auto& d) { d.config->format = platform::SampleFormat::i32; }, "Unsupported speaker format I32."},
      {"unsigned 16-bit", [](auto& d) { d.config->format = platform::SampleFormat::u16; }, "Unsupported speaker format U16."},
      {"no configuration", [](auto& d) { d.config.reset(); }, "Couldn't use the speakers."},
      {"the stream cannot be built", [](auto& d) { d.fail_build = "busy"; }, "Couldn't use the speakers."},
      {"the stream cannot start", [](auto& d) { d.fail_start = "busy"; }, "Couldn't use the speakers."},
  };
  peer.answer("/v1/read", streamed({audio({1, 2, 3})}));
  for (const Case& c : cases) {
    platform_fake::FakeAudioHost spoilt;
    c.spoil(spoilt.add_output("speakers", {1, 24000, platform::SampleFormat::f32}));
    platform::ScopedAudioHost use_spoilt{spoilt};
    auto result = testing::run_task(read_aloud(app.app(), action(long_body)));
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error(), c.failure) << c.what;
    EXPECT_FALSE(state::reading().load()) << c.what;
    app.host().drain();
    EXPECT_TRUE(pill_ignores_clicks()) << c.what;
  }
}

// Speakers that open only after the reading gave up on them close again at once.
TEST_F(ReadingAloud, SpeakersThatOpenTooLateCloseAgain) {
  runtime::VirtualClock& time = use_virtual_time();
  speakers.add_output("slow", {1, 24000, platform::SampleFormat::f32}).output_delay = 6s;
  speakers.set_default_output("slow");
  device = "slow";
  peer.answer("/v1/read", streamed({audio({4096, 8192, 12288})}));
  auto reading = start(action(long_body));
  ASSERT_TRUE(time.wait_for_pending(2));  // the reading's 5 s wait and the speakers' 6 s
  time.advance(5s);
  auto result = reading.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Couldn't use the speakers.");

  time.advance(1s);
  ASSERT_TRUE(eventually([&] { return speakers.streams_built == 1; }));
  EXPECT_TRUE(eventually([&] {
    if (speakers.open_streams(device) == 0) return true;
    time.advance(100ms);
    return false;
  })) << "the late stream is still open";
}

// The session goes only where every cloud call may take it: a plain http address out on the
// network (a peer on this PC's own network address stands for one) gets no request, and a
// build without an address says so. Nothing of a reading starts.
TEST_F(ReadingAloud, TheSessionGoesOnlyWhereEveryCloudCallMayTakeIt) {
  platform_fake::FakeCredentialStore store;
  platform::ScopedCredentialStore use_store{store};
  ASSERT_TRUE(settings::store_credential("session", "tok-secret"));
  const std::optional<std::string> own = testing::own_network_address();
  std::optional<peers::CloudService> outside;
  if (own) outside.emplace(peers::CloudService::Transport::plain, *own);
  const std::pair<std::string, std::string_view> cases[] = {
      {"", cloud::kNoServiceAddress},
      {outside ? outside->base_address() : "http://192.0.2.1:9", cloud::kInsecureApiBase},
  };
  for (const auto& [base, sentence] : cases) {
    setenv("TIRNEL_API_BASE", base.c_str(), 1);
    auto result = testing::run_task(read_aloud(app.app(), action(long_body)));
    ASSERT_FALSE(result) << base;
    EXPECT_EQ(result.error(), sentence) << base;
  }
  if (outside) {
    EXPECT_TRUE(outside->requests().empty()) << "the session went to " << outside->base_address();
  }
  app.host().drain();
  EXPECT_TRUE(pill_texts().empty());

  setenv("TIRNEL_API_BASE", peer.base_address().c_str(), 1);
  peer.answer("/v1/read", streamed({audio({1})}));
  ASSERT_TRUE(testing::run_task(read_aloud(app.app(), action(long_body))));
  EXPECT_EQ(peer.requests().at(0).header("Authorization"), "Bearer tok-secret");
}

// A failure's explanation is a short text: an answer that goes on and on is not read to its
// end (the rest of it never comes here).
TEST_F(ReadingAloud, AnOverlongFailureIsNotReadToItsEnd) {
  std::future<runtime::Status> reading;
  HeldBack rest;
  peers::ServiceAnswer endless_error{.status = 500, .content_type = "text/plain"};
  endless_error.chunks.assign(8, std::string(1 << 20, 'x'));
  endless_error.stall = rest.wait();
  peer.answer("/v1/read", endless_error);
  reading = start(action(long_body));
  ASSERT_EQ(reading.wait_for(10s), std::future_status::ready) << "still reading the 8 MB failure";
  auto result = reading.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Reading is unavailable right now.");
}

// Megabytes of nesting in a failure are not made into a JSON tree, which would take hundreds of
// megabytes.
TEST_F(ReadingAloud, ANestedFailureOfMegabytesIsNotParsed) {
  const long peak_before = peak_memory_kib();
  peer.answer("/v1/read", peers::ServiceAnswer{.status = 500, .body = std::string(4 << 20, '['), .content_type = "application/json"});
  auto result = testing::run_task(read_aloud(app.app(), action(long_body)));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Reading is unavailable right now.");
  EXPECT_LT(peak_memory_kib() - peak_before, 64 * 1024) << "KiB more at the peak";
}

// The service may take its time, but not for ever: 30 s without a byte, before the answer or
// within it, end the reading as one without a connection or as one cut off.
TEST_F(ReadingAloud, TheServicesSilenceHasABound) {
  runtime::VirtualClock& time = use_virtual_time();
  for (const bool answered : {false, true}) {
    SCOPED_TRACE(answered ? "silent within the answer" : "silent before the answer");
    StalledReading stalled;
    ASSERT_NO_FATAL_FAILURE(start_stalled(stalled, answered, audio({4096, 8192})));
    std::future<runtime::Status>& reading = stalled.reading;
    if (answered) {
      EXPECT_EQ(played(1), (std::vector<float>{0.125f}));
    }
    time.advance(29s);
    ASSERT_EQ(reading.wait_for(1500ms), std::future_status::timeout) << "29 s are waited out";
    time.advance(1s);
    ASSERT_TRUE(eventually([&] {
      (void)pull(1);
      if (reading.wait_for(0ms) == std::future_status::ready) return true;
      time.advance(50ms);
      return false;
    }));
    auto result = reading.get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), answered ? "The reading was cut off." : "Couldn't reach Tirnel. Check your connection.");
  }
}

// A download held back for a full queue is not the service's silence: a reading that nobody
// plays for minutes (paused, or while a dictation records) goes on to its end.
TEST_F(ReadingAloud, ALongHoldDoesNotCutTheReadingOff) {
  runtime::VirtualClock& time = use_virtual_time();
  const std::string chunk = audio(std::vector<std::int16_t>(30000, 4096));
  peer.answer("/v1/read", streamed(std::vector<std::string>(30, chunk)));
  auto reading = start(action(long_body));
  ASSERT_TRUE(eventually([&] { return pill_texts().size() == 2; }));
  // Five minutes of the download's 200 ms waits, beside the output thread's look at its flag.
  for (int step = 0; step < 1500; ++step) {
    ASSERT_TRUE(time.wait_for_pending(2));
    time.advance(200ms);
  }
  ASSERT_TRUE(eventually([&] {
    if (reading.wait_for(0ms) == std::future_status::ready) return true;
    (void)speakers.pull_output(device, 800000 * sizeof(float));
    if (time.wait_for_pending(2, 5ms)) time.advance(200ms);
    return false;
  }));
  auto result = reading.get();
  EXPECT_TRUE(result) << result.error();
}

TEST_F(ReadingAloud, AnAnswerCutOffPlaysWhatCameAndSaysSo) {
  peers::ServiceAnswer cut = streamed({audio({4096, 8192}), audio({12288}), audio({16384})});
  cut.cut = true;
  peer.answer("/v1/read", cut);
  auto reading = start(action(long_body));
  EXPECT_EQ(played(3), (std::vector<float>{0.125f, 0.25f, 0.375f}));
  auto result = reading.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "The reading was cut off.");
  EXPECT_EQ(pill_texts().back(), "idle:");
}

// Nobody listens: the download holds back once 30 s of speech wait, and goes on as the
// speakers take them.
TEST_F(ReadingAloud, TheQueueHoldsThirtySecondsAndAChunk) {
  runtime::VirtualClock& time = use_virtual_time();
  const std::string chunk = audio(std::vector<std::int16_t>(30000, 4096));
  peer.answer("/v1/read", streamed(std::vector<std::string>(30, chunk)));
  auto reading = start(action(long_body));
  const auto take_all = [&] {
    std::size_t sounding = 0;
    for (const auto& bytes : speakers.pull_output(device, 800000 * sizeof(float))) {
      for (std::size_t at = 0; at < bytes.size(); at += sizeof(float)) {
        float value = 0;
        std::memcpy(&value, bytes.data() + at, sizeof(float));
        if (value != 0.0f) ++sounding;
      }
    }
    return sounding;
  };
  // The output thread's look at its flag and the download's 200 ms wait.
  ASSERT_TRUE(eventually([&] { return pill_texts().size() == 2; }));
  ASSERT_TRUE(time.wait_for_pending(2));
  std::size_t sounding = take_all();
  EXPECT_GT(sounding + 1, 720000u) << "what waited in the queue";
  EXPECT_LE(sounding + 1, 750000u);

  ASSERT_TRUE(eventually([&] {
    if (reading.wait_for(0ms) == std::future_status::ready) return true;
    if (time.wait_for_pending(2, 5ms)) time.advance(200ms);
    sounding += take_all();
    return false;
  }));
  EXPECT_TRUE(reading.get());
  EXPECT_EQ(sounding, 30u * 30000 - 1) << "every sample but the last, none lost";
}

}  // namespace
}  // namespace tirnel::reader
