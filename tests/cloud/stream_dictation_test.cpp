#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "cloud/selected_workspace.h"
#include "cloud/sentences.h"
#include "cloud/stream_dictation.h"
#include "cloud_fixture.h"
#include "peers/cloud_service.h"
#include "pipeline/network_error.h"
#include "platform_fake/fake_credential_store.h"
#include "runtime/tasks.h"
#include "runtime/virtual_clock.h"
#include "settings/credentials.h"
#include "support/process_log.h"
#include "text/utf8.h"

namespace tirnel::cloud {
namespace {

using namespace std::chrono_literals;
using peers::ListenFrame;
using peers::CloudService;
using peers::Received;
using peers::ServiceAnswer;
using peers::text_frame;
using peers::Then;
using ::testing::HasSubstr;

// A tone loud enough to count as speech at any rate.
AudioBlock speech(std::size_t samples, std::uint32_t rate) {
  AudioBlock block(samples);
  for (std::size_t i = 0; i < samples; ++i)
    block[i] = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 440.0 * i / rate));
  return block;
}

std::string transcript(const std::string& text, bool final) {
  return nlohmann::json{{"type", "transcript"}, {"text", text}, {"final", final}, {"flushed", false}}.dump();
}

std::size_t count_of(const std::vector<ListenFrame>& frames, ListenFrame::Kind kind, const std::string& data = {}) {
  return std::count_if(frames.begin(), frames.end(),
                       [&](const ListenFrame& f) { return f.kind == kind && (data.empty() || f.data == data); });
}

bool has_flush(const std::vector<ListenFrame>& frames) {
  for (const auto& frame : frames) {
    if (frame.kind == ListenFrame::Kind::Text && frame.data.find(R"("type":"flush")") != std::string::npos) return true;
  }
  return false;
}

class StreamDictation : public ::testing::Test {
 protected:
  StreamDictation() {
    EXPECT_TRUE(settings::store_credential("session", "tok-1"));
    selected_workspace() = 0;
  }
  ~StreamDictation() override { selected_workspace() = 0; }

  // Starts a session towards `peer`, which is the API base, with a client that trusts its
  // certificate unless told otherwise; the audio is sent through `audio`.
  void start(CloudService& peer, ListenRequest request = {}, bool with_feedback = false, bool trusting = true) {
    base.reset();
    base.emplace("TIRNEL_API_BASE", peer.base_address());
    start_towards_base(std::move(request), with_feedback, trusting ? peer.certificate() : "");
  }

  // Starts a session towards whatever the API base is.
  void start_towards_base(ListenRequest request = {}, bool with_feedback = false, std::string trusted = "") {
    auto made = http::Client::create({.trusted_certificates = std::move(trusted)});
    ASSERT_TRUE(made.ok());
    std::shared_ptr<const http::Client> client = *made;
    auto [sender, receiver] = runtime::unbounded<AudioBlock>();
    audio.emplace(std::move(sender));
    FeedbackReceiver receiver_of_feedback;
    if (with_feedback) {
      receiver_of_feedback = [this](const audio::ListenFeedback& value) {
        std::lock_guard lock(mutex);
        feedback.push_back(value);
        feedback_came.notify_all();
      };
    }
    auto promise = std::make_shared<std::promise<runtime::Result<ListenResult>>>();
    result = promise->get_future();
    stop = std::stop_source();
    tasks.spawn(
        [](auto client, auto receiver, auto request, auto feedback, std::stop_token stop,
           auto promise) -> boost::asio::awaitable<void> {
          promise->set_value(co_await stream_dictation(std::move(client), std::move(receiver), std::move(request),
                                                       std::move(feedback), std::move(stop)));
        }(std::move(client), std::move(receiver), std::move(request), std::move(receiver_of_feedback), stop.get_token(),
                                                                                                               promise));
  }

  void send(AudioBlock block) { ASSERT_TRUE(audio->send(std::move(block))); }
  void end_recording() { audio->close(); }

  // Sends `block` as the whole recording and waits for the outcome.
  runtime::Result<ListenResult> record(AudioBlock block) {
    send(std::move(block));
    end_recording();
    return outcome();
  }

  runtime::Result<ListenResult> outcome() {
    if (result.wait_for(10s) != std::future_status::ready) return runtime::fail("the session did not end");
    return result.get();
  }

  // Moves the clock on in steps of 100 ms, for at most `limit`, whenever the session waits on
  // it: whether the session ended on the clock alone, with the peer doing nothing.
  bool ends_on_the_clock(runtime::Duration limit) {
    const auto real_limit = std::chrono::steady_clock::now() + 10s;
    for (runtime::Duration passed{}; passed <= limit;) {
      if (result.wait_for(1ms) == std::future_status::ready) return true;
      if (clock.pending() == 0) {
        if (std::chrono::steady_clock::now() > real_limit) return false;
        continue;
      }
      clock.advance(100ms);
      passed += 100ms;
    }
    return false;
  }

  bool wait_for_feedback(std::size_t count) {
    std::unique_lock lock(mutex);
    return feedback_came.wait_for(lock, 10s, [&] { return feedback.size() >= count; });
  }

  // Texts and levels the receiver got, in order: "text:..." and "level:...".
  std::vector<std::string> feedback_log() {
    std::lock_guard lock(mutex);
    std::vector<std::string> log;
    for (const auto& value : feedback) {
      if (auto* text = std::get_if<audio::feedback::Text>(&value)) log.push_back("text:" + text->text);
      if (auto* level = std::get_if<audio::feedback::Level>(&value))
        log.push_back("level:" + std::to_string(level->value));
    }
    return log;
  }

  runtime::VirtualClock clock;
  runtime::ScopedClock use_clock{clock};
  platform_fake::FakeCredentialStore credentials;
  platform::ScopedCredentialStore use_credentials{credentials};
  std::optional<ScopedEnv> base;
  std::optional<runtime::Sender<AudioBlock>> audio;
  std::future<runtime::Result<ListenResult>> result;
  std::stop_source stop;  // a cancel of the session
  std::mutex mutex;
  std::condition_variable feedback_came;
  std::vector<audio::ListenFeedback> feedback;
  runtime::Runtime tasks{2, 1};  // last: its threads end before what they use goes
};

TEST_F(StreamDictation, MessagesOnTheWire) {
  CloudService peer;
  peer.listen().answer(Received::Flush, {text_frame(R"({"type":"summary","cost":1500,"turn":"t1","text":"ok"})")});
  std::vector<std::string> vocabulary;
  for (int i = 0; i < 80; ++i) vocabulary.push_back("w" + std::to_string(i));
  start(peer, {48000, "en", vocabulary, DictationFormatting{"casual", "Notes", {"sig"}, ""}});
  auto dictation = record(speech(960, 48000));
  ASSERT_TRUE(dictation) << dictation.error();
  EXPECT_EQ(dictation->text, "ok");
  EXPECT_EQ(dictation->turn, "t1");
  EXPECT_DOUBLE_EQ(dictation->cost, 0.0015);
  EXPECT_DOUBLE_EQ(dictation->seconds, 0.02);

  ASSERT_TRUE(peer.listen().wait_for_end());
  const auto frames = peer.listen().frames();
  ASSERT_EQ(frames.size(), 4u);
  const auto start_message = nlohmann::json::parse(frames[0].data);
  EXPECT_EQ(start_message["sampleRate"], 16000);
  EXPECT_EQ(start_message["keyterms"].size(), 50u);
  EXPECT_EQ(start_message["keyterms"].back(), "w49");
  EXPECT_EQ(start_message["format"]["vocabulary"].size(), 80u);
  EXPECT_EQ(frames[1].kind, ListenFrame::Kind::Binary);
  EXPECT_EQ(frames[1].data.size(), 640u);  // one 20 ms frame of 320 samples
  EXPECT_EQ(frames[2].data, R"({"format":{"actions":["calendar","act"],"app":"Notes","level":"casual",)"
                            R"("snippetTriggers":["sig"],"translateTo":"","vocabulary":[)" +
                                start_message["format"]["vocabulary"].dump().substr(1) + R"(},"type":"flush"})");
  EXPECT_EQ(frames[3].kind, ListenFrame::Kind::Close);
  EXPECT_EQ(frames[3].close_code, 0u);  // a close frame without a status code

  const auto requests = peer.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& upgrade = requests[0];
  EXPECT_EQ(upgrade.method, "GET");
  EXPECT_EQ(upgrade.target, "/v1/listen");
  EXPECT_EQ(upgrade.header("Authorization"), "Bearer tok-1");
  EXPECT_EQ(upgrade.header("X-Workspace-Id"), std::nullopt);
  EXPECT_EQ(upgrade.header("User-Agent"), std::nullopt);
  EXPECT_EQ(upgrade.header("Sec-WebSocket-Protocol"), std::nullopt);
}

TEST_F(StreamDictation, FramesFollowTheTargetRate) {
  struct Case {
    std::uint32_t microphone;
    int sample_rate;
    std::size_t frame;
  };
  for (const Case c : {Case{8000, 8000, 160}, Case{11025, 11025, 220}, Case{16000, 16000, 320}}) {
    CloudService peer;
    peer.listen().answer(Received::Flush, {text_frame(R"({"type":"summary","cost":0,"turn":"t"})")});
    start(peer, {c.microphone, "", {}, std::nullopt});
    const auto tone = speech(c.frame, c.microphone);
    send(AudioBlock(tone.begin(), tone.begin() + 10));  // less than a frame: nothing goes out yet
    send(AudioBlock(tone.begin() + 10, tone.end()));
    end_recording();
    ASSERT_TRUE(outcome());
    ASSERT_TRUE(peer.listen().wait_for_end());
    const auto frames = peer.listen().frames();
    ASSERT_EQ(frames.size(), 4u) << c.microphone;
    EXPECT_EQ(nlohmann::json::parse(frames[0].data)["sampleRate"], c.sample_rate);
    EXPECT_EQ(nlohmann::json::parse(frames[0].data)["format"], nullptr);
    ASSERT_EQ(frames[1].data.size(), 2 * c.frame) << c.microphone;
    // Below the target rate the samples go out unchanged, little-endian.
    EXPECT_EQ(std::memcmp(frames[1].data.data(), tone.data(), frames[1].data.size()), 0) << c.microphone;
    EXPECT_EQ(frames[2].data, R"({"format":null,"type":"flush"})");
  }
}

TEST_F(StreamDictation, WorkspaceHeader) {
  CloudService peer;
  peer.listen().answer(Received::Start, {}, Then::Close);
  selected_workspace() = 314;
  start(peer);
  end_recording();
  (void)outcome();
  ASSERT_EQ(peer.requests().size(), 1u);
  EXPECT_EQ(peer.requests()[0].header("X-Workspace-Id"), "314");
}

TEST_F(StreamDictation, WithoutASessionNothingIsConnected) {
  CloudService peer;
  ASSERT_TRUE(settings::store_credential("session", ""));
  start(peer);
  auto dictation = outcome();
  EXPECT_EQ(dictation ? "done" : dictation.error(), "Sign in to Tirnel to start dictating");
  EXPECT_TRUE(peer.requests().empty());
}

TEST_F(StreamDictation, RefusedConnections) {
  for (const auto& [status, sentence] :
       {std::pair{401u, kSignInAgain}, std::pair{403u, kUnreachable}}) {
    CloudService peer;
    peer.answer("/v1/listen", ServiceAnswer{.status = status, .body = R"({"error":"refused"})"});
    start(peer);
    auto dictation = outcome();
    EXPECT_EQ(dictation ? "done" : dictation.error(), sentence) << status;
  }
}

TEST_F(StreamDictation, SecureSocket) {
  CloudService peer(CloudService::Transport::tls);
  peer.listen().answer(Received::Flush, {text_frame(R"({"type":"summary","cost":1,"turn":"t","text":"secure"})")});
  start(peer);
  send(speech(320, 16000));
  end_recording();
  auto dictation = outcome();
  ASSERT_TRUE(dictation) << dictation.error();
  EXPECT_EQ(dictation->text, "secure");
}

TEST_F(StreamDictation, UntrustedCertificateIsUnreachable) {
  CloudService peer(CloudService::Transport::tls);
  start(peer, {}, false, /*trusting=*/false);
  auto dictation = outcome();
  EXPECT_EQ(dictation ? "done" : dictation.error(), kUnreachable);
  EXPECT_TRUE(peer.requests().empty());
}

// The socket goes where every cloud call goes, under the same rule for credentials.
TEST_F(StreamDictation, TheApiBaseOfTheCloudCalls) {
  CloudService peer;
  const std::pair<std::string, std::string> cases[] = {
      {"", std::string(kNoServiceAddress)},
      {"http://api.tirnel.test", std::string(kInsecureApiBase)},
      {"http://10.0.0.2" + peer.base_address().substr(peer.base_address().rfind(':')), std::string(kInsecureApiBase)},
      {"HTTP" + peer.base_address().substr(4), std::string(kInsecureApiBase)},
      {"http://user:pw@" + peer.base_address().substr(7), std::string(kInsecureApiBase)},
  };
  for (const auto& [address, sentence] : cases) {
    base.reset();
    base.emplace("TIRNEL_API_BASE", address);
    start_towards_base();
    end_recording();
    auto dictation = outcome();
    EXPECT_EQ(dictation ? "done" : dictation.error(), sentence) << address;
  }
  EXPECT_TRUE(peer.requests().empty());
}

TEST_F(StreamDictation, ConnectingGivesUpAfterEightSeconds) {
  CloudService peer;
  peer.answer("/v1/listen", ServiceAnswer{.way = ServiceAnswer::Way::silent});
  start(peer);
  ASSERT_TRUE(clock.wait_for_pending(1));
  clock.advance(7999ms);
  EXPECT_EQ(result.wait_for(50ms), std::future_status::timeout);
  clock.advance(1ms);
  auto dictation = outcome();
  EXPECT_EQ(dictation ? "done" : dictation.error(), kUnreachable);
}

TEST_F(StreamDictation, SummaryHandling) {
  struct Case {
    std::vector<std::string> on_flush;
    const char* text;
    std::optional<std::string> formatted;
    std::optional<std::string> instruction;
    std::optional<json::Value> action;
  };
  const Case cases[] = {
      {{transcript("A", true), transcript("B", true), R"({"type":"summary","cost":2,"turn":"t"})"}, "A B", {}, {}, {}},
      {{transcript("A", true), R"({"type":"summary","cost":2,"turn":"t","text":" replaced "})"},
       "replaced",
       {},
       {},
       {}},
      {{transcript("A", true), R"({"type":"summary","cost":2,"turn":"t","text":""})"}, "", {}, {}, {}},
      {{R"({"type":"summary","cost":2,"turn":"t","text":"x","formatted":"  \n "})"}, "x", {}, {}, {}},
      {{R"({"type":"summary","cost":2,"turn":"t","text":"x","formatted":" X. ","instruction":"act","action":{}})"},
       "x",
       " X. ",
       "act",
       json::Value::object()},
      // Unreadable messages, a transcript without "flushed", binary and ping frames are passed over.
      {{"not json", R"({"type":"transcript","text":"lost","final":true})",
        R"({"type":"summary","cost":2,"turn":"t","text":"x","action":null})"},
       "x",
       {},
       {},
       {}},
  };
  for (const auto& c : cases) {
    CloudService peer;
    std::vector<peers::PeerFrame> frames{{peers::PeerFrame::Kind::Binary, "bin"}, {peers::PeerFrame::Kind::Ping, "p"}};
    for (const auto& message : c.on_flush) frames.push_back(text_frame(message));
    peer.listen().answer(Received::Flush, frames);
    start(peer);
    send(speech(320, 16000));
    end_recording();
    auto dictation = outcome();
    ASSERT_TRUE(dictation) << c.on_flush.back() << ": " << dictation.error();
    EXPECT_EQ(dictation->text, c.text) << c.on_flush.back();
    EXPECT_EQ(dictation->turn, "t");
    EXPECT_EQ(dictation->formatted, c.formatted) << c.on_flush.back();
    EXPECT_EQ(dictation->instruction, c.instruction);
    EXPECT_EQ(dictation->action, c.action);
  }
}

// A level and a text at most every 50 ms each; a text that comes sooner waits for the next
// event after its time.
TEST_F(StreamDictation, LiveFeedback) {
  CloudService peer;
  peer.listen().answer(Received::Audio, {text_frame(transcript("A", true)), text_frame(transcript("B", false))},
                       Then::StayOpen, 1);
  peer.listen().answer(Received::Audio, {text_frame(transcript("", false))}, Then::StayOpen, 2);
  peer.listen().answer(Received::Audio, {text_frame(transcript("", true))}, Then::StayOpen, 3);
  peer.listen().answer(Received::Audio, {text_frame(transcript("C", true))}, Then::StayOpen, 4);
  peer.listen().answer(Received::Flush, {text_frame(R"({"type":"summary","cost":0,"turn":"t"})")});
  start(peer, {}, true);
  ASSERT_TRUE(peer.listen().wait_for([](const auto& frames) { return frames.size() == 1; }));
  // Each level is measured on the block as received.
  const std::int16_t loudness[] = {2000, 2000, 2000, -6000};
  const std::size_t reports[] = {2, 4, 6, 8};
  for (int step = 0; step < 4; ++step) {
    clock.advance(50ms);
    send(AudioBlock(320, loudness[step]));
    ASSERT_TRUE(wait_for_feedback(reports[step])) << step;
  }
  send(AudioBlock(320, -6000));  // too soon after the last level
  end_recording();
  auto dictation = outcome();
  ASSERT_TRUE(dictation) << dictation.error();
  EXPECT_EQ(dictation->text, "A C");
  // Texts and levels each in their order; when a text waiting for its time goes out beside
  // the next level is the peer's timing.
  std::vector<std::string> texts, levels;
  for (const std::string& report : feedback_log()) (report.starts_with("text:") ? texts : levels).push_back(report);
  EXPECT_THAT(texts, ::testing::ElementsAre("text:A", "text:A B", "text:A", "text:A C"));
  const std::string level = "level:" + std::to_string(2000 / 32767.0f * 6);
  EXPECT_THAT(levels, ::testing::ElementsAre(level, level, level, "level:1.000000"));
}

// Thousands of finals in a burst: the pill gets the first text and not the rest, each text
// is only the end of the dictation, and the summary behind them is still read.
TEST_F(StreamDictation, ABurstOfFinalsSendsTheLiveTextBoundedAndKeepsTheSummary) {
  std::vector<peers::PeerFrame> burst;
  std::string all;
  for (int i = 0; i < 3000; ++i) {
    std::string piece = std::to_string(i) + " ";
    for (int letter = 0; letter < 495; ++letter) piece += "ü";
    burst.push_back(text_frame(transcript(piece, true)));
    all += (all.empty() ? "" : " ") + piece;
  }
  burst.push_back(text_frame(R"({"type":"summary","cost":0,"turn":"t","formatted":"Done."})"));
  CloudService peer;
  peer.listen().answer(Received::Flush, burst);
  start(peer, {}, true);
  auto dictation = record(speech(320, 16000));
  ASSERT_TRUE(dictation) << dictation.error();
  EXPECT_EQ(dictation->formatted, "Done.");
  EXPECT_EQ(dictation->text, all);
  const std::string first = nlohmann::json::parse(burst[0].data)["text"];
  EXPECT_THAT(feedback_log(),
              ::testing::ElementsAre("text:" + std::string(text::last_characters(first, kLiveTextCharacters))));
}

TEST_F(StreamDictation, AnErrorMessageEndsTheSessionAtOnce) {
  for (const Received when : {Received::Start, Received::Flush}) {
    CloudService peer;
    peer.listen().answer(when, {text_frame(R"({"type":"error","message":"Quota reached"})")});
    start(peer);
    send(speech(320, 16000));
    if (when == Received::Flush) end_recording();
    auto dictation = outcome();  // also while the recording still runs
    EXPECT_EQ(dictation ? "done" : dictation.error(), "Quota reached");
    ASSERT_TRUE(peer.listen().wait_for_end());
    EXPECT_EQ(count_of(peer.listen().frames(), ListenFrame::Kind::Close), 0u);  // dropped without a closing handshake
    EXPECT_FALSE(audio->connected());
  }
}

// The close wait after the close request is the last: a service that answers nothing from
// there, not even the closing handshake, holds the dictation no longer.
TEST_F(StreamDictation, WaitsForTheSummaryThenAsksToCloseThenGivesUp) {
  for (const bool silent : {false, true}) {
    SCOPED_TRACE(silent ? "silent after the close request" : "answering the closing handshake");
    CloudService peer;
    peer.listen().answer(Received::Audio, {text_frame(transcript("hello", true))});
    if (silent) peer.listen().answer(Received::CloseRequest, {}, Then::Silent);
    start(peer);
    send(speech(16000, 16000));
    ASSERT_TRUE(peer.listen().wait_for([](const auto& frames) { return frames.size() >= 2; }));
    end_recording();
    ASSERT_TRUE(peer.listen().wait_for(has_flush));
    ASSERT_TRUE(clock.wait_for_pending(1));
    clock.advance(6999ms);
    clock.advance(1ms);
    ASSERT_TRUE(peer.listen().wait_for(
        [](const auto& frames) { return count_of(frames, ListenFrame::Kind::Text, R"({"type":"close"})") == 1; }));
    ASSERT_TRUE(clock.wait_for_pending(1));
    EXPECT_EQ(result.wait_for(50ms), std::future_status::timeout);
    clock.advance(1500ms);
    const bool ended = result.wait_for(5s) == std::future_status::ready;
    if (!ended) clock.advance(kCloseWait);  // lets a session that waits for a handshake end
    EXPECT_TRUE(ended) << "held after the waits";
    auto dictation = outcome();
    ASSERT_TRUE(dictation) << dictation.error();
    EXPECT_EQ(dictation->text, "hello");
    EXPECT_FALSE(dictation->turn);
    ASSERT_TRUE(peer.listen().wait_for_end());
    EXPECT_EQ(count_of(peer.listen().frames(), ListenFrame::Kind::Text, R"({"type":"close"})"), 1u);
  }
}

// A text that is not UTF-8 fails the socket, which then waits for the peer's closing
// handshake; a peer that stays silent from there holds the dictation no longer than the
// summary wait and the close wait.
TEST_F(StreamDictation, APeerSilentAfterAnUnreadableTextHoldsOnlyForTheWaits) {
  const std::string not_utf8 = "{\"type\":\"transcript\",\"text\":\"\xff\xfe\"}";
  CloudService peer;
  peer.listen().answer(Received::Flush, {text_frame(not_utf8)}, Then::Silent);
  start(peer);
  send(speech(16000, 16000));
  end_recording();
  ASSERT_TRUE(peer.listen().wait_for(has_flush));
  // The summary wait, then the close request's and the closing handshake's close waits, with
  // room to spare; a session that waits for the peer never ends.
  ASSERT_TRUE(ends_on_the_clock(3 * (kSummaryWait + 2 * kCloseWait)));
  auto dictation = outcome();
  EXPECT_EQ(dictation ? "done" : dictation.error(), kUnreachable);
  EXPECT_TRUE(peer.listen().wait_for_end());
}

// A cancel ends the session at once wherever it stands: no flush and no wait on the clock for
// the service, whose socket is closed with a close frame.
TEST_F(StreamDictation, AStopEndsTheSessionAtOnce) {
  enum class At { Connecting, Recording, WaitingForTheSummary };
  for (const At at : {At::Connecting, At::Recording, At::WaitingForTheSummary}) {
    CloudService peer;
    if (at == At::Connecting) peer.answer("/v1/listen", ServiceAnswer{.way = ServiceAnswer::Way::silent});
    start(peer);
    if (at == At::Connecting) {
      ASSERT_TRUE(peer.wait_for_requests(1));
    } else {
      send(speech(16000, 16000));
      ASSERT_TRUE(peer.listen().wait_for([](const auto& frames) { return frames.size() >= 2; }));
    }
    if (at == At::WaitingForTheSummary) {
      end_recording();
      ASSERT_TRUE(peer.listen().wait_for(has_flush));
    }
    stop.request_stop();
    auto dictation = outcome();
    EXPECT_EQ(dictation ? "done" : dictation.error(), "The dictation was cancelled.") << int(at);
    if (at == At::Connecting) continue;
    ASSERT_TRUE(peer.listen().wait_for_end());
    const auto frames = peer.listen().frames();
    EXPECT_EQ(count_of(frames, ListenFrame::Kind::Close), 1u) << int(at);  // the service hears of it
    EXPECT_EQ(has_flush(frames), at == At::WaitingForTheSummary) << int(at);
    EXPECT_FALSE(audio->connected()) << int(at);
  }
}

TEST_F(StreamDictation, EndingWithoutASummary) {
  struct Case {
    const char* name;
    std::size_t samples;  // at 48 kHz
    bool final_text;
    bool recording_ends;  // else the peer closes while the user still speaks
    std::optional<std::string> failure;
    double seconds;
  };
  const Case cases[] = {
      {"half a second or less, no text", 19200, false, true, std::nullopt, 0.4},
      {"more than half a second, no text", 24960, false, true, std::string(kUnreachable), 0},
      {"the peer closes mid-speech", 48000, true, false, std::string(kUnreachable), 0},
      {"text after the flush", 48000, true, true, std::nullopt, 1.0},
  };
  for (const auto& c : cases) {
    CloudService peer;
    if (c.final_text) peer.listen().answer(Received::Audio, {text_frame(transcript("words", true))});
    peer.listen().answer(c.recording_ends ? Received::Flush : Received::Audio, {}, Then::Close, c.recording_ends ? 1 : 2);
    start(peer, {48000, "", {}, std::nullopt});
    const auto tone = speech(c.samples, 48000);
    const std::size_t half = c.samples / 2;
    send(AudioBlock(tone.begin(), tone.begin() + half));
    ASSERT_TRUE(peer.listen().wait_for([](const auto& frames) { return frames.size() >= 2; }));
    send(AudioBlock(tone.begin() + half, tone.end()));
    if (c.recording_ends) end_recording();
    auto dictation = outcome();
    if (c.failure) {
      EXPECT_EQ(dictation ? "done" : dictation.error(), *c.failure) << c.name;
      continue;
    }
    ASSERT_TRUE(dictation) << c.name << ": " << dictation.error();
    EXPECT_DOUBLE_EQ(dictation->seconds, c.seconds) << c.name;
    EXPECT_EQ(dictation->text, c.final_text ? "words" : "") << c.name;
    EXPECT_FALSE(dictation->turn) << c.name;
  }
}

TEST_F(StreamDictation, NoAudioCapturedEvenWithASummary) {
  CloudService peer;
  peer.listen().answer(Received::Flush, {text_frame(R"({"type":"summary","cost":0,"turn":"t"})")});
  start(peer);
  end_recording();
  auto dictation = outcome();
  EXPECT_EQ(dictation ? "done" : dictation.error(), "no audio captured");
}

TEST_F(StreamDictation, AConnectionLostWithoutCloseFrameIsAReceiveFailure) {
  CloudService peer;
  peer.listen().answer(Received::Audio, {}, Then::Drop);
  start(peer);
  send(speech(320, 16000));
  auto dictation = outcome();
  ASSERT_FALSE(dictation);
  EXPECT_THAT(dictation.error(), HasSubstr("websocket connection error"));
}

// The peer goes away while the audio is still being sent: whichever half of the socket notices
// first, the dictation ends as one that could not reach the service, so it is kept.
TEST_F(StreamDictation, APeerGoneWhileAudioIsSentIsUnreachable) {
  CloudService peer;
  peer.listen().answer(Received::Audio, {}, Then::Drop, 3);
  start(peer);
  for (int i = 0; i < 3; ++i) send(speech(320, 16000));
  ASSERT_TRUE(peer.listen().wait_for_end());
  for (int i = 0; i < 200; ++i) {
    if (!audio->send(speech(320, 16000))) break;  // the session has failed and closed the channel
  }
  end_recording();
  auto dictation = outcome();
  ASSERT_FALSE(dictation);
  EXPECT_TRUE(pipeline::is_network_error(dictation.error())) << dictation.error();
  EXPECT_FALSE(has_flush(peer.listen().frames()));
}

// A kept dictation is fed from its recording with nobody watching; the service must get the
// very messages a live dictation of the same audio sends.
TEST_F(StreamDictation, AKeptDictationSendsWhatALiveOneSends) {
  std::vector<AudioBlock> recording(8, AudioBlock(480, 0));  // silence first, held back by the gate
  for (int i = 0; i < 30; ++i) recording.push_back(speech(480, 48000));
  recording.push_back(speech(7, 48000));  // a block that does not fill a frame
  recording.push_back(AudioBlock{});
  const ListenRequest request{48000, "de", {"Tirnel", "Ondra"}, DictationFormatting{"light", "Mail", {"sig"}, "en"}};

  auto frames_of = [&](bool live) {
    CloudService peer;
    peer.listen().answer(Received::Audio, {text_frame(transcript("hallo", false))});
    peer.listen().answer(Received::Flush, {text_frame(R"({"type":"summary","cost":0,"turn":"t","text":"x"})")});
    start(peer, request, live);
    for (const auto& block : recording) send(block);
    end_recording();
    auto dictation = outcome();
    EXPECT_TRUE(dictation) << dictation.error();
    EXPECT_TRUE(peer.listen().wait_for_end());
    std::vector<std::tuple<ListenFrame::Kind, std::string, unsigned>> frames;
    for (const auto& frame : peer.listen().frames()) frames.emplace_back(frame.kind, frame.data, frame.close_code);
    return frames;
  };
  const auto kept = frames_of(false);
  EXPECT_TRUE(feedback_log().empty());
  const auto live = frames_of(true);
  EXPECT_EQ(feedback_log(), std::vector<std::string>{"text:hallo"});
  EXPECT_GT(kept.size(), 4u);  // start, audio, flush, close
  EXPECT_EQ(kept, live);
}

TEST_F(StreamDictation, HeldBackSilenceIsLogged) {
  CloudService peer;
  peer.listen().answer(Received::Flush, {text_frame(R"({"type":"summary","cost":0,"turn":"t","text":"x"})")});
  const testing::LogWatch log;
  start(peer);
  send(AudioBlock(32000, 0));  // 2 s of silence: 100 frames, the last 65 beyond the pre-roll
  end_recording();
  auto dictation = outcome();
  ASSERT_TRUE(dictation) << dictation.error();
  EXPECT_THAT(log.new_lines(), HasSubstr("silence: held back 1.3s of 2.0s"));
}

}  // namespace
}  // namespace tirnel::cloud
