#include "notes/pump.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "json/writer.h"
#include "notes/note_record.h"
#include "notes/store.h"
#include "notes_app.h"
#include "peers/notes_sessions.h"
#include "runtime/virtual_clock.h"
#include "support/eventually.h"
#include "support/process_log.h"
#include "support/run_task.h"
#include "support/settle.h"
#include "support/temp_dir.h"

namespace tirnel::notes {
namespace {

using namespace std::chrono_literals;
using peers::NotesSessions;
using peers::ServiceAnswer;
using Samples = std::vector<std::int16_t>;

constexpr std::size_t window = 320;
constexpr std::int16_t loud = 1000;

// `windows` windows of silence, loud (with samples telling their place apart) in the windows given.
Samples channel_with_speech(std::size_t windows, std::vector<std::size_t> loud_windows) {
  Samples samples(windows * window, 0);
  for (std::size_t w : loud_windows) {
    for (std::size_t i = w * window; i < (w + 1) * window; ++i) samples[i] = static_cast<std::int16_t>(loud + i % 7);
  }
  return samples;
}

template <class T>
nlohmann::json as_json(const T& value) {
  return tirnel::json::to_value(value);
}

Samples concat(Samples a, const Samples& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// One minute (less the last pause, where it is cut) of one loud window in silence.
Samples minute_of_speech() { return channel_with_speech(3000, {100}); }

class PumpTest : public NotesAppTest {
 protected:
  PumpTest() {
    inputs.kind = "meeting";
    inputs.language = "en";
    inputs.keyterms = {"Tirnel"};
    inputs.workspace = 7;
    inputs.client = client;
    inputs.app = &app.app();
    inputs.data_folder = folder();
    inputs.transcript = transcript;
  }

  // Sends the channels interleaved, in blocks of 20 ms.
  void play(const std::vector<Samples>& channels) {
    for (std::size_t start = 0; start < channels[0].size(); start += window) {
      Samples block;
      for (std::size_t i = start; i < std::min(start + window, channels[0].size()); ++i) {
        for (const Samples& channel : channels) block.push_back(channel[i]);
      }
      blocks.send(std::move(block));
    }
  }

  LiveNote live_note() { return LiveNote{42, runtime::clock().steady_now()}; }

  std::future<runtime::Result<PumpOutcome>> start_live() {
    return std::async(std::launch::async, [this, note = live_note()] {
      return testing::run_task(pump_live(std::move(inputs), note));
    });
  }

  NotesSessions sessions{peer};
  std::pair<runtime::Sender<Samples>, runtime::Receiver<Samples>> channel = runtime::unbounded<Samples>();
  runtime::Sender<Samples>& blocks = channel.first;
  PumpInputs inputs{.blocks = std::move(channel.second)};
  SharedLines transcript = std::make_shared<runtime::Locked<std::vector<Line>>>();
};

TEST_F(PumpTest, UploadsOnlySpeechAndTimesTheLinesFromTheRecordingsStart) {
  // Chunk 0 is cut at its last pause (957,440); chunk 1, the rest, is speech on channel 1 only,
  // with the span map (0, 27,200, 9,920), (13,920, 57,600, 9,920).
  inputs.channels = 2;
  const Samples pc = concat(channel_with_speech(2992, {100, 160}), channel_with_speech(220, {100, 195}));
  const Samples mic = concat(channel_with_speech(3000, {100}), Samples(pc.size() - 960'000, 0));
  ASSERT_EQ(mic.size(), pc.size());
  sessions.say(0, 0, nlohmann::json::parse(R"([{"start":0,"speaker":5,"text":"Hello"}])"));
  sessions.say(0, 1, nlohmann::json::parse(R"([{"start":0,"speaker":3,"text":"Hi"},{"start":2.5,"speaker":null,"text":"Bye"}])"));
  sessions.say(1, 1, nlohmann::json::parse(R"([{"start":2.5,"speaker":1,"text":"Later"},{"start":0.6875,"text":"Sooner"},
                                     {"start":-1,"text":"Early","extra":true}])"));
  play({mic, pc});
  blocks.close();
  auto outcome = testing::run_task(pump_live(std::move(inputs), live_note()));
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome->permit, "permit-1");
  EXPECT_EQ(outcome->cost, 0.25);
  EXPECT_EQ(outcome->warning, std::nullopt);

  const std::vector<Line> expected{line("me", "Hello", 1'700),          line("them", "Hi", 1'700, 3),
                                   line("them", "Bye", 3'520),          line("them", "Early", 61'540),
                                   line("them", "Sooner", 62'160),      line("them", "Later", 64'060, 1)};
  EXPECT_EQ(as_json(transcript->copy()), as_json(expected));
  std::vector<nlohmann::json> emitted;
  for (const Line& l : expected) emitted.push_back(as_json(l));
  EXPECT_EQ(events("notes-line"), emitted);

  ASSERT_EQ(sessions.started().size(), 1u);
  EXPECT_EQ(sessions.started()[0],
            nlohmann::json({{"kind", "meeting"}, {"language", "en"}, {"keyterms", {"Tirnel"}}, {"seconds", nullptr}}));
  const auto uploads = sessions.uploads();
  ASSERT_EQ(uploads.size(), 3u);
  const std::tuple<std::uint32_t, unsigned, std::string> sent[] = {{0, 0, "59.84"}, {0, 1, "59.84"}, {1, 1, "4.40"}};
  for (std::size_t i = 0; i < uploads.size(); ++i) {
    EXPECT_EQ(std::tie(uploads[i].chunk, uploads[i].channel, uploads[i].seconds),
              std::tie(std::get<0>(sent[i]), std::get<1>(sent[i]), std::get<2>(sent[i])));
    EXPECT_EQ(uploads[i].session, "session-1");
  }
  EXPECT_EQ(uploads[0].samples, Samples(mic.begin() + 85 * window, mic.begin() + 116 * window));
  ASSERT_EQ(uploads[2].samples.size(), 9'920u + 4'000 + 9'920);
  EXPECT_EQ(sessions.finished(), std::vector<std::string>{"session-1"});
  for (const auto& request : peer.requests()) EXPECT_EQ(request.header("X-Workspace-Id"), "7");
}

TEST_F(PumpTest, LessThanASecondStillOpensAndFinishesTheSession) {
  inputs.channels = 2;
  play({channel_with_speech(40, {1, 2, 3}), channel_with_speech(40, {1, 2, 3})});  // 0.8 s
  blocks.close();
  auto outcome = testing::run_task(pump_live(std::move(inputs), live_note()));
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome->permit, "permit-1");
  EXPECT_EQ(sessions.attempts(NotesSessions::Call::audio), 0u);
  EXPECT_EQ(sessions.finished().size(), 1u);
  EXPECT_TRUE(transcript->copy().empty());
}

// Long transfers elsewhere in the program (a sync's uploads, the notes writer) can hold every
// thread of the shared blocking pool; a running meeting is still heard and finished meanwhile.
TEST_F(PumpTest, AMeetingIsHeardWhileTheSharedBlockingPoolIsFull) {
  std::future<runtime::Result<PumpOutcome>> pumped;
  std::promise<void> opened;  // declared after the pump: the jobs let go before it is waited for
  const std::shared_future<void> waiting = opened.get_future().share();
  for (int job = 0; job < 64; ++job) runtime::async_runtime().spawn_blocking([waiting] { waiting.wait(); });
  inputs.channels = 1;
  sessions.say(0, 0, nlohmann::json::parse(R"([{"start":0,"text":"Hello"}])"));
  pumped = start_live();
  play({concat(minute_of_speech(), channel_with_speech(100, {}))});
  EXPECT_TRUE(testing::eventually([&] { return transcript->copy().size() == 1; }));
  blocks.close();
  EXPECT_EQ(pumped.wait_for(10s), std::future_status::ready);
  opened.set_value();
  auto outcome = pumped.get();
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome->permit, "permit-1");
}

class PumpRetries : public PumpTest {
 protected:
  // Lets each failed request's wait run out on the virtual clock, checking each wait;
  // `answered` requests of the call came before the failing ones.
  void wait_out(NotesSessions::Call call, const std::vector<int>& waits, std::size_t answered = 0) {
    for (std::size_t n = 0; n < waits.size(); ++n) {
      ASSERT_TRUE(sessions.wait_for_attempts(call, answered + n + 1));
      ASSERT_TRUE(clock.wait_for_pending(1)) << "retry " << n + 1;
      EXPECT_EQ(*clock.next_due() - clock.steady_now(), std::chrono::seconds(waits[n])) << "retry " << n + 1;
      clock.advance_to_next_due();
    }
  }

  static std::vector<ServiceAnswer> failures(std::size_t count, ServiceAnswer answer = {503, "{}"}) {
    return std::vector<ServiceAnswer>(count, answer);
  }

  runtime::VirtualClock clock;
  runtime::ScopedClock installed{clock};
  testing::LogWatch log;
};

TEST_F(PumpRetries, WhileTheMeetingRunsAFailingRequestIsRetriedWithGrowingWaits) {
  inputs.channels = 1;
  sessions.answer_next(NotesSessions::Call::start, failures(5));
  auto pump = start_live();
  wait_out(NotesSessions::Call::start, {2, 4, 8, 15, 15});
  ASSERT_TRUE(sessions.wait_for_attempts(NotesSessions::Call::start, 6));
  blocks.close();
  auto outcome = pump.get();
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(sessions.started().size(), 1u);
  // Nothing was ever connected, so nothing "dropped".
  EXPECT_EQ(events("notes-audio"), std::vector<nlohmann::json>{nlohmann::json(std::string(kNotReachedYet))});
  const std::string lines = log.new_lines();
  for (int attempt = 1; attempt <= 5; ++attempt) {
    EXPECT_NE(lines.find(fmt::format("notes: request failed (Something went wrong. Try again.); retrying (attempt {})",
                                     attempt)),
              std::string::npos)
        << attempt;
  }
  EXPECT_EQ(lines.find("(attempt 6)"), std::string::npos);
}

TEST_F(PumpRetries, ASessionAnswerWithoutIdIsRetried) {
  inputs.channels = 1;
  sessions.answer_next(NotesSessions::Call::start, {ServiceAnswer{200, R"({"session":"x"})"}});
  auto pump = start_live();
  wait_out(NotesSessions::Call::start, {2});
  blocks.close();
  auto outcome = pump.get();
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_NE(log.new_lines().find("notes: request failed (unexpected response); retrying (attempt 1)"), std::string::npos);
}

TEST_F(PumpRetries, AfterTheStopTheFifthRetryIsTheLast) {
  // The stop comes before the last chunk is handed over, so the upload half finds the ended
  // flag set by the time that chunk fails.
  inputs.channels = 1;
  sessions.answer_chunk(1, ServiceAnswer{503, "{}"});
  play({concat(minute_of_speech(), channel_with_speech(1500, {100}))});
  blocks.close();
  auto pump = start_live();
  wait_out(NotesSessions::Call::audio, {2, 4, 8, 15, 15}, 1);
  auto outcome = pump.get();
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(sessions.attempts(NotesSessions::Call::audio), 7u);
  ASSERT_EQ(sessions.uploads().size(), 1u);
  EXPECT_EQ(sessions.uploads()[0].chunk, 0u);
  EXPECT_EQ(sessions.finished().size(), 1u);
  EXPECT_NE(log.new_lines().find("notes: dropped a chunk after stop: Something went wrong. Try again."), std::string::npos);
}

TEST_F(PumpRetries, AStoppedImportGivesUpOnAServiceThatCantBeReached) {
  // Four minutes fill both chunks that may wait and the one the audio half holds, so the
  // decoder would wait for room for ever: the input never ends by itself.
  inputs.channels = 1;
  inputs.kind = "upload";
  sessions.answer_next(NotesSessions::Call::start, failures(100));
  play({concat(concat(minute_of_speech(), minute_of_speech()), concat(minute_of_speech(), minute_of_speech()))});
  const ImportNote note{77, "Board call", nlohmann::json{{"file", "board.m4a"}}, 240.0,
                        std::make_shared<runtime::Locked<double>>(0.0)};
  auto pump = std::async(std::launch::async, [&] { return testing::run_task(pump_import(std::move(inputs), note)); });
  wait_out(NotesSessions::Call::start, {2, 4, 8, 15, 15, 15, 15});
  // Stopped while it waits to try the ninth time.
  ASSERT_TRUE(sessions.wait_for_attempts(NotesSessions::Call::start, 8));
  ASSERT_TRUE(clock.wait_for_pending(1));
  note.stop->store(true);
  // Each wait runs out at once until the pump gives up, or long past the five tries it has left.
  for (int wait = 0; wait < 20 && pump.wait_for(10ms) != std::future_status::ready; ++wait) {
    if (clock.wait_for_pending(1)) clock.advance_to_next_due();
  }
  const bool ended = pump.wait_for(0s) == std::future_status::ready;
  EXPECT_TRUE(ended) << "still waiting after " << sessions.attempts(NotesSessions::Call::start) << " tries";
  if (!ended) {
    blocks.close();  // lets the test end
    while (pump.wait_for(10ms) != std::future_status::ready) {
      if (clock.wait_for_pending(1)) clock.advance_to_next_due();
    }
  }
  auto outcome = pump.get();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "Something went wrong. Try again.");
  EXPECT_EQ(sessions.attempts(NotesSessions::Call::start), 9u) << "past its fifth try, the first after the stop is the last";
  EXPECT_TRUE(sessions.uploads().empty());
}

TEST_F(PumpRetries, AStopWithHalfAnHourQueuedEndsWithinAFewMinutesOfAServiceThatTakesTheAudioAndNeverAnswers) {
  // Thirty minutes are queued by the stop; the service hears the first and takes the rest
  // without a word.
  inputs.channels = 1;
  for (std::uint32_t chunk = 1; chunk < 31; ++chunk) sessions.answer_chunk(chunk, ServiceAnswer{.way = ServiceAnswer::Way::silent});
  Samples recording;
  for (int minute = 0; minute < 31; ++minute) recording = concat(std::move(recording), minute_of_speech());
  play({recording});
  blocks.close();
  const LiveNote note = live_note();
  auto pump = std::async(std::launch::async, [this, note] { return testing::run_task(pump_live(std::move(inputs), note)); });
  // The patience counts from the input's end, once the audio half has cut the half hour into
  // chunks: on a busy machine that takes seconds, and a clock moved on meanwhile would count
  // them against the first upload's idle minute rather than the stop's. It moves only while
  // every other thread waits (the tries take no real time: nothing spins on its own).
  const int waited = testing::seconds_until(
      clock, [&] { return pump.wait_for(0s) == std::future_status::ready; }, 600, std::chrono::seconds(30));
  ASSERT_EQ(pump.wait_for(0s), std::future_status::ready) << "still going after " << waited << " s";
  auto outcome = pump.get();
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome->permit, "permit-1");
  // The first upload's idle minute, then the finish.
  EXPECT_LE(waited, 90);
  EXPECT_LE(sessions.attempts(NotesSessions::Call::audio), 3u) << "the rest was not sent";
  const Untranscribed unheard = note.untranscribed->copy();
  EXPECT_NEAR(unheard.seconds, 30 * 59.84, 60.0);
  EXPECT_EQ(unheard.why, kStoppedAnswering);
}

// After a stop, the service's silence is waited out for a minute from its last answer: a
// retry that falls due before the minute is over goes out, one due at its end does not.
struct PatienceCase {
  std::chrono::seconds first_answer_after;  // the stop, of the first chunk's upload
  std::chrono::seconds failure_after;       // that answer, of the last chunk's failed upload
  bool retried;                             // the retry comes 2 s after the failure
};

class PumpPatience : public PumpRetries, public ::testing::WithParamInterface<PatienceCase> {};

TEST_P(PumpPatience, AfterTheStopARetryGoesOutOnlyWithinAMinuteOfTheServicesLastAnswer) {
  const PatienceCase& given = GetParam();
  std::future<runtime::Result<PumpOutcome>> pump;
  // After the pump: an answer held back is let go before the pump is waited for.
  std::promise<void> answer_first, fail_last;
  inputs.channels = 1;
  const auto held = [](std::promise<void>& gate) {
    return [opened = gate.get_future().share()] { opened.wait(); };
  };
  sessions.answer_next(NotesSessions::Call::audio,
                       {{.body = R"({"lines":[{"start":0,"text":"Hello"}]})", .hold = held(answer_first)},
                        {.status = 503, .hold = held(fail_last)}});
  sessions.say(1, 0, nlohmann::json::array({{{"start", 0}, {"text", "Later"}}}));
  play({concat(minute_of_speech(), channel_with_speech(1500, {100}))});
  blocks.close();
  const LiveNote note = live_note();
  pump = std::async(std::launch::async, [this, note] { return testing::run_task(pump_live(std::move(inputs), note)); });

  ASSERT_TRUE(sessions.wait_for_attempts(NotesSessions::Call::audio, 1));
  clock.advance(given.first_answer_after);
  answer_first.set_value();
  ASSERT_TRUE(sessions.wait_for_attempts(NotesSessions::Call::audio, 2));
  clock.advance(given.failure_after);
  fail_last.set_value();
  ASSERT_TRUE(clock.wait_for_pending(1));
  EXPECT_EQ(*clock.next_due() - clock.steady_now(), 2s);
  clock.advance_to_next_due();
  auto outcome = pump.get();
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(sessions.attempts(NotesSessions::Call::audio), given.retried ? 3u : 2u);
  std::vector<std::string> heard;
  for (const Line& line : transcript->copy()) heard.push_back(line.text);
  const std::vector<std::string> expected = given.retried ? std::vector<std::string>{"Hello", "Later"}
                                                          : std::vector<std::string>{"Hello"};
  EXPECT_EQ(heard, expected);
  EXPECT_EQ(note.untranscribed->copy().why, given.retried ? std::nullopt : std::optional<std::string>(kStoppedAnswering));
  EXPECT_EQ(sessions.finished().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Edges, PumpPatience,
                         ::testing::Values(PatienceCase{0s, 57s, true}, PatienceCase{0s, 58s, false},
                                           PatienceCase{50s, 57s, true}, PatienceCase{50s, 58s, false}));

TEST_F(PumpRetries, ARefusedSignInIsNotRetriedAndEndsTheRunningMeeting) {
  inputs.channels = 1;
  sessions.answer_next(NotesSessions::Call::audio, {ServiceAnswer{401, "{}"}});
  play({minute_of_speech()});
  auto pump = start_live();
  ASSERT_TRUE(sessions.wait_for_attempts(NotesSessions::Call::audio, 1));
  // The meeting goes on: the audio half ends at its next block after the upload half gave up.
  ASSERT_TRUE(testing::eventually([&] {
    blocks.send(Samples(window, 0));
    return pump.wait_for(0ms) == std::future_status::ready;
  }));
  auto outcome = pump.get();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "Please sign in to Tirnel again.");
  EXPECT_EQ(sessions.attempts(NotesSessions::Call::audio), 1u);
  EXPECT_TRUE(sessions.finished().empty());
  EXPECT_EQ(clock.pending(), 0u);
}

TEST_F(PumpTest, TheDraftHoldsEveryLineOfEachChunkOnceItIsShown) {
  runtime::VirtualClock clock;
  runtime::ScopedClock installed{clock};
  inputs.channels = 1;
  nlohmann::json five = nlohmann::json::array();
  for (int n = 0; n < 5; ++n) five.push_back({{"start", 0.1 * n}, {"text", "line " + std::to_string(n)}});
  sessions.say(0, 0, five);
  sessions.say(1, 0, nlohmann::json::array({{{"start", 0}, {"text", "later"}}}));
  auto pump = start_live();
  auto draft = [&] { return notes_get(folder(), 42); };

  // What a kill would leave once the lines are on screen.
  play({minute_of_speech()});
  ASSERT_TRUE(testing::eventually([&] { return events("notes-line").size() == 5; }));
  ASSERT_TRUE(testing::eventually([&] { return draft() && draft()->lines.size() == 5; }));
  auto saved = draft();
  EXPECT_EQ(saved->title, kRecoveredDraftTitle);
  EXPECT_EQ(saved->kind, "meeting");
  EXPECT_EQ(saved->permit, std::nullopt);

  clock.advance(2s);  // however soon the next chunk's lines come
  play({minute_of_speech()});
  ASSERT_TRUE(testing::eventually([&] { return draft() && draft()->lines.size() == 6; }));
  EXPECT_EQ(draft()->seconds, 2u);
  EXPECT_EQ(draft()->lines.back().text, "later");
  blocks.close();
  ASSERT_TRUE(pump.get());
}

TEST_F(PumpTest, AnImportStopsUploadingAtAChunkThatKeepsFailing) {
  testing::LogWatch log;
  inputs.channels = 1;
  inputs.kind = "upload";
  auto done = std::make_shared<runtime::Locked<double>>(0.0);
  // The decoder delivers four minutes of a recording measured at 100 s.
  const ImportNote note{77, "Board call", nlohmann::json{{"file", "board.m4a"}}, 100.0, done};
  for (std::uint32_t chunk = 0; chunk < 4; ++chunk) {
    sessions.say(chunk, 1, nlohmann::json::array({{{"start", 0}, {"speaker", 2}, {"text", "chunk " + std::to_string(chunk)}}}));
  }
  // Each chunk but the first begins with the 2,560 samples its minute left over; the third
  // chunk keeps getting status 400.
  sessions.answer_chunk(2, ServiceAnswer{400, R"({"error":"That audio can't be read."})"});
  std::thread decoder([&] {
    play({concat(concat(minute_of_speech(), minute_of_speech()), concat(minute_of_speech(), minute_of_speech()))});
    blocks.close();
  });
  auto pump = std::async(std::launch::async, [&] { return testing::run_task(pump_import(std::move(inputs), note)); });
  auto outcome = pump.get();
  decoder.join();
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome->permit, "permit-1");
  EXPECT_EQ(outcome->warning, "That audio can't be read.");
  EXPECT_NE(log.new_lines().find("notes: upload stopped partway: That audio can't be read."), std::string::npos);
  EXPECT_EQ(as_json(transcript->copy()),
            as_json(std::vector<Line>{line("them", "chunk 0", 1'700, 2), line("them", "chunk 1", 61'700, 2)}));
  EXPECT_EQ(sessions.attempts(NotesSessions::Call::audio), 3u);
  EXPECT_EQ(sessions.started()[0]["seconds"], 100.0);
  EXPECT_EQ(sessions.started()[0]["kind"], "upload");
  EXPECT_EQ(sessions.finished().size(), 1u);

  // After each chunk that went up, none for the chunk given up. The blocks hold more than the
  // 100 s measured: the length grows with what went up, so the progress never passes it.
  EXPECT_EQ(events("notes-import-progress"),
            (std::vector<nlohmann::json>{{{"done", 59.84}, {"seconds", 100.0}}, {{"done", 119.68}, {"seconds", 119.68}}}));
  EXPECT_EQ(done->copy(), 119.68);
  auto saved = notes_get(folder(), 77);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->kind, "upload");
  EXPECT_EQ(saved->title, "Board call");
  EXPECT_EQ(saved->seconds, 119u);
  EXPECT_EQ(saved->context, nlohmann::json({{"file", "board.m4a"}}));
  EXPECT_EQ(saved->lines.size(), 2u);
}

}  // namespace
}  // namespace tirnel::notes
