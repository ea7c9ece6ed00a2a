#include "notes/capture.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <future>
#include <thread>

#include "notes/meeting_cloud.h"
#include "notes/note_record.h"
#include "notes_app.h"
#include "peers/held_answer.h"
#include "peers/notes_sessions.h"
#include "platform_fake/fake_audio_host.h"
#include "runtime/virtual_clock.h"
#include "support/eventually.h"
#include "support/process_log.h"
#include "support/settle.h"

namespace tirnel::notes {
namespace {

using namespace std::chrono_literals;
using peers::NotesSessions;
using peers::ServiceAnswer;

const platform::StreamConfig mono16k{1, 16000, platform::SampleFormat::i16};
const platform::StreamConfig stereo16k{2, 16000, platform::SampleFormat::i16};

class CaptureTest : public NotesAppTest {
 protected:
  CaptureTest() {
    host.add_input("Mic", mono16k);
    host.add_output("Speakers", stereo16k);
  }
  ~CaptureTest() override {
    // A test that failed half-way leaves no capture to the next one.
    if (capture_running()) call_while_recording("notes_stop", {{"template", nullptr}});
    import_slot().lock()->reset();
  }

  // Lets the meeting-audio thread record `turns` turns of 20 ms, the microphone and the
  // speakers playing what `mic` and `pc` give for each turn (320 samples at 16 kHz).
  void record(int turns, const std::function<std::int16_t(int)>& mic = nullptr,
              const std::function<std::int16_t(int)>& pc = nullptr) {
    for (int turn = 0; turn < turns; ++turn) {
      ASSERT_TRUE(clock.wait_for_pending(1));
      host.deliver("Mic", std::vector<std::int16_t>(320, mic ? mic(turn) : 0));
      host.deliver("Speakers", std::vector<std::int16_t>(640, pc ? pc(turn) : 0));
      clock.advance(20ms);
    }
  }

  // Calls `command`, which stops the capture, moving the clock on once the stop is on its way, so
  // that the audio thread wakes to see it: by less than a second, so that the recorded
  // whole seconds stay what the test played.
  std::optional<testing::CommandAnswer> call_while_recording(const std::string& command, nlohmann::json args) {
    auto answer = std::async(std::launch::async, [&] { return app.call(command, args); });
    int turns = 0;
    EXPECT_TRUE(testing::eventually([&] {
      if (answer.wait_for(0ms) == std::future_status::ready) return true;
      if (!capture_running() && turns < 49 && clock.pending() > 1) {
        clock.advance(20ms);
        ++turns;
      }
      return false;
    }));
    return answer.get();
  }

  runtime::VirtualClock clock;
  runtime::ScopedClock installed{clock};
  platform_fake::FakeAudioHost host;
  platform::ScopedAudioHost use_host{host};
  NotesSessions sessions{peer};
  testing::LogWatch log;
};

TEST_F(CaptureTest, StartIsRefusedWhileSomethingElseRuns) {
  app.state().busy = true;
  auto busy = app.call("notes_start", {{"kind", "meeting"}});
  ASSERT_TRUE(busy);
  EXPECT_EQ(busy->value, "Finish the current action before starting notes.");
  EXPECT_TRUE(app.state().busy) << "the dictation's flag stays";
  app.state().busy = false;

  import_slot().lock()->emplace(RunningImport{.name = "Board call", .id = 5, .seconds = 60.0});
  auto importing = app.call("notes_start", {{"kind", "meeting"}});
  ASSERT_TRUE(importing);
  EXPECT_EQ(importing->value, "Wait for the recording you uploaded to finish.");
  import_slot().lock()->reset();

  host.unplug("Mic");
  auto no_mic = app.call("notes_start", {{"kind", "thinking"}});
  ASSERT_TRUE(no_mic);
  EXPECT_EQ(no_mic->value, "No microphone found. Check that one is connected.");
  EXPECT_FALSE(app.state().busy);
  EXPECT_FALSE(capture_running());
  EXPECT_TRUE(peer.requests().empty());
}

TEST_F(CaptureTest, AStopWithoutLinesStoresAnUntitledNoteAndWritesNothing) {
  auto started = app.call("notes_start", {{"kind", "Meeting"}});
  ASSERT_TRUE(started && started->resolved) << started->value;
  EXPECT_EQ(started->value["channels"], 1) << "only \"meeting\" records two channels";
  EXPECT_FALSE(app.state().busy) << "dictation may run during a meeting";
  EXPECT_TRUE(capture_running());
  const std::uint64_t id = started->value["id"];
  auto in_progress = notes_get(folder(), id);
  ASSERT_TRUE(in_progress);
  EXPECT_EQ(in_progress->title, "Meeting in progress");

  auto again = app.call("notes_start", {{"kind", "thinking"}});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->value, "You're already taking notes.");

  record(150);  // 3 s
  auto status = app.call("notes_status");
  ASSERT_TRUE(status && status->resolved);
  EXPECT_EQ(nlohmann::json(status->value), nlohmann::json({{"elapsed", 3}, {"id", id}, {"kind", "Meeting"}, {"lines", nlohmann::json::array()}}));

  auto stopped = call_while_recording("notes_stop", {{"template", {{"name", "Default"}}}});
  ASSERT_TRUE(stopped && stopped->resolved) << stopped->value;
  EXPECT_EQ(stopped->value["title"], "Untitled notes");
  EXPECT_EQ(stopped->value["lines"], nlohmann::json::array());
  EXPECT_EQ(stopped->value["seconds"], 3);
  EXPECT_EQ(stopped->value["permit"], "permit-1");
  EXPECT_EQ(nlohmann::json(stopped->value["template"]), nlohmann::json({{"name", "Default"}}));
  EXPECT_TRUE(events("usage").empty());
  EXPECT_EQ(sessions.finished().size(), 1u);
  for (const auto& request : peer.requests()) EXPECT_NE(request.path(), "/v1/notes");
  EXPECT_EQ(notes_get(folder(), id)->title, "Untitled notes");
  EXPECT_FALSE(capture_running());

  auto twice = app.call("notes_stop", {{"template", nullptr}});
  ASSERT_TRUE(twice);
  EXPECT_EQ(twice->value, "Nothing is recording.");
}

TEST_F(CaptureTest, AMeetingHearsBothSidesAndIsWrittenUp) {
  auto started = app.call("notes_start", {{"kind", "meeting"}});
  ASSERT_TRUE(started && started->resolved) << started->value;
  EXPECT_EQ(started->value["channels"], 2);
  sessions.say(0, 0, nlohmann::json::parse(R"([{"start":0.3,"speaker":4,"text":"Shall we start?"}])"));
  sessions.say(0, 1, nlohmann::json::parse(R"([{"start":0.3,"speaker":1,"text":"Yes."}])"));
  peer.answer("/v1/notes", ServiceAnswer{200, R"({"notes":"# Agreed","title":"Kick-off"})"});
  // The user speaks in the first second, the other side in the third.
  record(200, [](int turn) -> std::int16_t { return turn >= 10 && turn < 40 ? 3000 : 0; },
         [](int turn) -> std::int16_t { return turn >= 110 && turn < 140 ? 3000 : 0; });
  auto stopped = call_while_recording(
      "notes_stop", {{"template", {{"name", "Default"}}}, {"context", {{"attendees", {"Ada"}}, {"typed", "agenda"}}}});
  ASSERT_TRUE(stopped && stopped->resolved) << stopped->value;

  const auto uploads = sessions.uploads();
  ASSERT_EQ(uploads.size(), 2u);
  EXPECT_EQ(uploads[0].channel, 0u);
  EXPECT_EQ(uploads[1].channel, 1u);
  EXPECT_EQ(stopped->value["title"], "Kick-off");
  EXPECT_EQ(stopped->value["notes"], "# Agreed");
  ASSERT_EQ(stopped->value["lines"].size(), 2u);
  EXPECT_EQ(stopped->value["lines"][0]["who"], "me");
  EXPECT_EQ(stopped->value["lines"][0]["text"], "Shall we start?");
  EXPECT_FALSE(stopped->value["lines"][0].contains("speaker"));
  EXPECT_EQ(stopped->value["lines"][1]["who"], "them");
  EXPECT_EQ(stopped->value["lines"][1]["speaker"], 1);
  EXPECT_LT(stopped->value["lines"][0]["at"], stopped->value["lines"][1]["at"]);
  EXPECT_EQ(events("notes-line").size(), 2u);
  ASSERT_EQ(events("usage").size(), 1u);

  nlohmann::json writer_body;
  for (const auto& request : peer.requests()) {
    if (request.path() == "/v1/notes") writer_body = nlohmann::json::parse(request.body);
  }
  EXPECT_EQ(writer_body["permit"], "permit-1");
  EXPECT_EQ(writer_body["template"], nlohmann::json({{"name", "Default"}}));
  EXPECT_EQ(writer_body["context"]["attendees"], nlohmann::json({"Ada"}));
  EXPECT_EQ(writer_body["context"]["typed"], "agenda");
  auto stored = notes_get(folder(), stopped->value["id"]);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->title, "Kick-off");
  EXPECT_EQ(stored->seconds, 4u);
}

TEST_F(CaptureTest, AFailedWriterStillStoresTheNote) {
  auto started = app.call("notes_start", {{"kind", "thinking"}});
  ASSERT_TRUE(started && started->resolved);
  sessions.say(0, 0, nlohmann::json::parse(R"([{"start":0,"text":"Idea"}])"));
  peer.answer("/v1/notes", ServiceAnswer{500, "{}"});
  record(100, [](int turn) -> std::int16_t { return turn >= 10 && turn < 40 ? 3000 : 0; });
  auto stopped = call_while_recording("notes_stop", {{"template", nullptr}});
  ASSERT_TRUE(stopped && stopped->resolved) << stopped->value;
  EXPECT_EQ(stopped->value["title"], "Untitled notes");
  EXPECT_EQ(stopped->value["lines"].size(), 1u);
  EXPECT_EQ(notes_get(folder(), stopped->value["id"])->lines.size(), 1u);
  EXPECT_NE(log.new_lines().find("notes: writing failed: Couldn't write the notes. Try again."), std::string::npos);
  EXPECT_EQ(events("usage").size(), 1u);
}

// What the store hands to the cloud.
class HandedToCloud : public MeetingCloud {
 public:
  void queue_meeting_upload(std::uint64_t id, UploadLane) override { uploads.lock()->push_back(id); }
  void delete_remote_meeting(std::uint64_t id) override { deletions.lock()->push_back(id); }
  runtime::Locked<std::vector<std::uint64_t>> uploads;
  runtime::Locked<std::vector<std::uint64_t>> deletions;
};

// The meeting being recorded or transcribed is not deleted, which would leave that work going into
// nothing; once stopped it may be, while its notes are written, and then the stop neither writes
// it back nor sends it, and says so.
TEST_F(CaptureTest, AMeetingBeingRecordedOrTranscribedIsNotDeletedAndOneBeingWrittenUpStaysDeleted) {
  auto cloud = std::make_shared<HandedToCloud>();
  install_meeting_cloud(cloud);
  Note uploaded;
  uploaded.id = 5;
  save(uploaded);
  import_slot().lock()->emplace(RunningImport{.name = "Board call", .id = 5, .seconds = 60.0});
  auto transcribing = app.call("notes_delete", {{"id", 5}});
  ASSERT_TRUE(transcribing);
  EXPECT_EQ(transcribing->value, "This recording is still being transcribed. Wait for it to finish, then delete it.");
  import_slot().lock()->reset();
  EXPECT_TRUE(std::filesystem::exists(folder() / "notes" / "5.json"));

  auto started = app.call("notes_start", {{"kind", "thinking"}});
  ASSERT_TRUE(started && started->resolved);
  const std::uint64_t id = started->value["id"];
  const auto file = folder() / "notes" / fmt::format("{}.json", id);
  sessions.say(0, 0, nlohmann::json::parse(R"([{"start":0,"text":"Idea"}])"));
  peers::HeldAnswer writer;
  peer.answer_next("/v1/notes", {writer.answer(ServiceAnswer{200, R"({"notes":"# Idea","title":"Idea"})"})});
  record(100, [](int turn) -> std::int16_t { return turn >= 10 && turn < 40 ? 3000 : 0; });

  auto refused = app.call("notes_delete", {{"id", id}});
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->resolved);
  EXPECT_EQ(refused->value, "This meeting is still being recorded. Stop taking notes, then delete it.");
  EXPECT_TRUE(std::filesystem::exists(file));

  auto stopping = std::async(std::launch::async, [&] { return call_while_recording("notes_stop", {{"template", nullptr}}); });
  ASSERT_TRUE(testing::eventually([&] {
    const auto requests = peer.requests();
    return std::any_of(requests.begin(), requests.end(), [](const auto& request) { return request.path() == "/v1/notes"; });
  }));
  auto deleted = app.call("notes_delete", {{"id", id}});
  ASSERT_TRUE(deleted && deleted->resolved) << deleted->value;
  const std::size_t uploads = cloud->uploads.lock()->size();
  writer.let_go();
  const auto stopped = stopping.get();
  install_meeting_cloud(nullptr);
  ASSERT_TRUE(stopped);
  EXPECT_FALSE(stopped->resolved);
  EXPECT_EQ(stopped->value, "That note was deleted.");
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(cloud->uploads.lock()->size(), uploads) << "nothing queued after the deletion";
  EXPECT_EQ(cloud->deletions.copy(), std::vector<std::uint64_t>{id});
}

// Deleted once its stop began, while its first chunk's answer is on its way and the last of its
// audio waits: none of that goes up, and its session is not finished (which would bill it).
TEST_F(CaptureTest, AMeetingDeletedDuringItsStopSendsNoMoreAudioAndIsNotFinished) {
  peers::HeldAnswer first_chunk;
  sessions.answer_next(NotesSessions::Call::audio,
                       {first_chunk.answer(ServiceAnswer{200, R"({"lines":[{"start":0.3,"text":"First point."}]})"})});
  auto started = app.call("notes_start", {{"kind", "thinking"}});
  ASSERT_TRUE(started && started->resolved);
  const std::uint64_t id = started->value["id"];
  // A minute, cut and sent, then speech in the two seconds left.
  record(3'100, [](int turn) -> std::int16_t { return turn % 3'000 >= 10 && turn % 3'000 < 40 ? 3000 : 0; });
  ASSERT_TRUE(sessions.wait_for_attempts(NotesSessions::Call::audio, 1));

  auto stopping = std::async(std::launch::async, [&] { return call_while_recording("notes_stop", {{"template", nullptr}}); });
  ASSERT_TRUE(testing::eventually([] { return !capture_running(); }));
  auto deleted = app.call("notes_delete", {{"id", id}});
  ASSERT_TRUE(deleted && deleted->resolved) << deleted->value;
  first_chunk.let_go();
  const auto stopped = stopping.get();
  ASSERT_TRUE(stopped);
  EXPECT_FALSE(stopped->resolved);
  EXPECT_EQ(stopped->value, "That note was deleted.");
  EXPECT_EQ(sessions.attempts(NotesSessions::Call::audio), 1u) << "the last audio went up after the deletion";
  EXPECT_EQ(sessions.attempts(NotesSessions::Call::finish), 0u) << "the deleted meeting's session was finished";
  EXPECT_FALSE(std::filesystem::exists(folder() / "notes" / fmt::format("{}.json", id)));
  EXPECT_TRUE(events("notes-interrupted").empty());
  const std::string lines = log.new_lines();
  EXPECT_EQ(lines.find("could not save partial transcript"), std::string::npos) << lines;
  EXPECT_NE(lines.find("notes: deleted during its stop: nothing more of it was sent"), std::string::npos) << lines;
}

// A question asked and Keep pressed while a stopped meeting's notes are written stay with it.
TEST_F(CaptureTest, AQuestionAndKeepMadeWhileAStoppedMeetingIsWrittenUpStay) {
  auto started = app.call("notes_start", {{"kind", "thinking"}});
  ASSERT_TRUE(started && started->resolved);
  const std::uint64_t id = started->value["id"];
  sessions.say(0, 0, nlohmann::json::parse(R"([{"start":0,"text":"Idea"}])"));
  peers::HeldAnswer writer;
  peer.answer_next("/v1/notes", {writer.answer(ServiceAnswer{200, R"({"notes":"# Idea","title":"Idea"})"})});
  peer.answer_next("/v1/notes/ask", {ServiceAnswer{200, R"({"answer":"Try it."})"}});
  record(100, [](int turn) -> std::int16_t { return turn >= 10 && turn < 40 ? 3000 : 0; });

  auto stopping = std::async(std::launch::async, [&] { return call_while_recording("notes_stop", {{"template", nullptr}}); });
  ASSERT_TRUE(testing::eventually([&] {
    const auto requests = peer.requests();
    return std::any_of(requests.begin(), requests.end(), [](const auto& request) { return request.path() == "/v1/notes"; });
  }));
  auto asked = app.call("notes_ask", {{"id", id}, {"question", "What now?"}});
  ASSERT_TRUE(asked && asked->resolved) << asked->value;
  auto kept = app.call("notes_keep", {{"id", id}, {"keep", true}});
  ASSERT_TRUE(kept && kept->resolved) << kept->value;
  writer.let_go();
  const auto stopped = stopping.get();
  ASSERT_TRUE(stopped && stopped->resolved) << stopped->value;
  EXPECT_EQ(stopped->value["notes"], "# Idea");
  EXPECT_EQ(stopped->value["keep"], true);
  ASSERT_EQ(stopped->value["asks"].size(), 1u);
  const auto stored = notes_get(folder(), id);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->notes, "# Idea");
  EXPECT_TRUE(stored->keep);
  ASSERT_EQ(stored->asks.size(), 1u);
  EXPECT_EQ(stored->asks[0].a, "Try it.");
}

TEST_F(CaptureTest, AnUploadThatEndsInterruptsTheMeetingUntilItIsStopped) {
  sessions.answer_next(NotesSessions::Call::start, {ServiceAnswer{401, "{}"}});
  auto started = app.call("notes_start", {{"kind", "thinking"}});
  ASSERT_TRUE(started && started->resolved);
  ASSERT_TRUE(testing::eventually([&] {
    if (clock.pending() == 1) clock.advance(20ms);
    return !events("notes-interrupted").empty();
  }));
  EXPECT_EQ(events("notes-interrupted"), std::vector<nlohmann::json>{"Please sign in to Tirnel again."});
  EXPECT_TRUE(capture_running()) << "the capture runs until it is stopped";
  auto stopped = call_while_recording("notes_stop", {{"template", nullptr}});
  ASSERT_TRUE(stopped && stopped->resolved) << stopped->value;
  EXPECT_EQ(stopped->value["permit"], nullptr);
  EXPECT_EQ(stopped->value["title"], "Untitled notes");
  EXPECT_NE(log.new_lines().find("notes: connection ended: Please sign in to Tirnel again."), std::string::npos);
}

TEST_F(CaptureTest, AMeetingCutOffBeforeItsFirstDraftBecomesARecoveredDraftAtTheNextStart) {
  const auto note = [](std::uint64_t id, std::string title, std::string notes = "") {
    Note made;
    made.id = id;
    made.kind = "meeting";
    made.title = std::move(title);
    made.notes = std::move(notes);
    return made;
  };
  ASSERT_TRUE(save_note(folder(), note(1, "Meeting in progress")));
  ASSERT_TRUE(save_note(folder(), note(2, "Meeting in progress", "# Written up under that title")));
  ASSERT_TRUE(save_note(folder(), note(3, std::string(kRecoveredDraftTitle))));
  ASSERT_TRUE(save_note(folder(), note(4, "Untitled notes")));
  EXPECT_EQ(recover_interrupted_captures(folder()), 1u);
  EXPECT_EQ(notes_get(folder(), 1)->title, kRecoveredDraftTitle);
  EXPECT_EQ(notes_get(folder(), 1)->kind, "meeting");
  EXPECT_EQ(notes_get(folder(), 2)->title, "Meeting in progress");
  EXPECT_EQ(notes_get(folder(), 4)->title, "Untitled notes");
}

// Speech at the start of each minute, 0.2 s to 0.8 s into it.
std::int16_t minute_starts(int turn) { return turn % 3'000 >= 10 && turn % 3'000 < 40 ? 3000 : 0; }

// Three minutes of a thinking session (or a meeting, speech on both sides), whose first chunk
// is heard and whose later ones the service answers with `later`; then the stop, with the
// clock moved on a second at a time until it has answered.
class StoppedMeeting : public CaptureTest {
 protected:
  std::optional<testing::CommandAnswer> three_minutes_then_stop(const ServiceAnswer& later,
                                                                const std::string& kind = "thinking") {
    sessions.say(0, 0, nlohmann::json::parse(R"([{"start":0.3,"text":"First point."},{"start":0.5,"text":"Second."}])"));
    for (std::uint32_t chunk = 1; chunk < 4; ++chunk) sessions.answer_chunk(chunk, later);
    auto started = app.call("notes_start", {{"kind", kind}});
    EXPECT_TRUE(started && started->resolved);
    record(9'000, minute_starts, kind == "meeting" ? minute_starts : nullptr);
    EXPECT_TRUE(testing::eventually([&] { return transcript_shown() >= 2; })) << "the first minute was never heard";
    // Called without the helper's bound, which runs on the clock that the test moves on.
    auto [sender, receiver] = runtime::unbounded<testing::CommandAnswer>();
    app.app().invoke(shell::Invocation{"main", std::string(shell::app_origin), "notes_stop", {{"template", nullptr}},
                                       [sender](bool resolved, nlohmann::ordered_json value) mutable {
                                         sender.send(testing::CommandAnswer{resolved, std::move(value)});
                                       }});
    std::optional<testing::CommandAnswer> answer;
    waited = testing::seconds_until(clock, [&] { return (answer = receiver.try_recv()).has_value(); }, 300);
    return answer;
  }
  std::size_t transcript_shown() { return events("notes-line").size(); }
  // All but the first minute of the recording: the three minutes played, and what the clock
  // moved on before the capture saw the stop, which a loaded machine stretches.
  static double unheard_after_the_first_minute(const nlohmann::ordered_json& stopped) {
    const double length = static_cast<double>(stopped["seconds"].get<std::uint64_t>());
    EXPECT_GE(length, 180.0);
    EXPECT_LE(length, 190.0);
    return length - 60.0;
  }

  // `body`, once `wait` of the clock has passed since the request came (or a minute of real
  // time, should the test have stopped moving it).
  ServiceAnswer answered_after(std::chrono::seconds wait, std::string body) {
    return ServiceAnswer{.body = std::move(body), .hold = [this, wait] {
                           const runtime::SteadyTime until = clock.steady_now() + wait;
                           const auto bound = std::chrono::steady_clock::now() + 60s;
                           while (clock.steady_now() < until && std::chrono::steady_clock::now() < bound) {
                             std::this_thread::sleep_for(5ms);
                           }
                         }};
  }

  int waited = 0;  // seconds of the clock between the stop and its answer
};

TEST_F(StoppedMeeting, AServiceThatNeverAnswersGetsAboutAMinuteAndTheNoteSaysWhatWentUnheard) {
  peer.answer("/v1/notes", ServiceAnswer{200, R"({"notes":"# Points","title":"Two points"})"});
  sessions.answer_next(NotesSessions::Call::finish, {ServiceAnswer{.way = ServiceAnswer::Way::silent}});
  auto stopped = three_minutes_then_stop(ServiceAnswer{.way = ServiceAnswer::Way::silent});
  ASSERT_TRUE(stopped && stopped->resolved) << (stopped ? stopped->value.dump() : "no answer");
  EXPECT_GE(waited, 60) << "the uploads were given up before their minute";
  EXPECT_LE(waited, 150) << "a minute for the uploads, then the finish's idle minute";
  EXPECT_EQ(stopped->value["lines"].size(), 2u);
  EXPECT_EQ(stopped->value["permit"], nullptr) << "the finish never answered either";
  const std::uint64_t unheard = stopped->value["untranscribed"];
  EXPECT_NEAR(static_cast<double>(unheard), unheard_after_the_first_minute(stopped->value), 2.0);
  auto stored = notes_get(folder(), stopped->value["id"]);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->untranscribed, unheard);
  EXPECT_EQ(stored->lines.size(), 2u);
  const std::string lines = log.new_lines();
  EXPECT_EQ(stopped->value["untranscribed_why"], kStoppedAnswering);
  EXPECT_FALSE(stopped->value.contains("untranscribed_me")) << "a thinking session has one side only";
  EXPECT_NE(lines.find("notes: dropped a chunk after stop"), std::string::npos);
  EXPECT_NE(lines.find(fmt::format("notes: {} s of audio could not be transcribed: {}", unheard, kStoppedAnswering)),
            std::string::npos);
}

TEST_F(StoppedMeeting, AServiceThatFailsFromTheSecondChunkOnIsToldInTheNote) {
  peer.answer("/v1/notes", ServiceAnswer{200, R"({"notes":"# Points","title":"Two points"})"});
  auto stopped = three_minutes_then_stop(ServiceAnswer{503, "{}"});
  ASSERT_TRUE(stopped && stopped->resolved) << (stopped ? stopped->value.dump() : "no answer");
  EXPECT_EQ(stopped->value["permit"], "permit-1");
  EXPECT_EQ(stopped->value["title"], "Two points") << "what arrived is written up";
  EXPECT_NEAR(static_cast<double>(stopped->value["untranscribed"].get<std::uint64_t>()),
              unheard_after_the_first_minute(stopped->value), 2.0);
  EXPECT_EQ(stopped->value["untranscribed_why"], "Something went wrong. Try again.") << "the service's own word";
}

TEST_F(CaptureTest, AChunkRefusedMidMeetingCountsItAndTheAudioAfterItOnEachSide) {
  // Chunk 1's microphone is heard and what the PC played is refused, once the recording has
  // gone on ten seconds past it.
  std::promise<void> recorded;
  const auto lines = [](const char* text) { return fmt::format(R"({{"lines":[{{"start":0.3,"text":"{}"}}]}})", text); };
  sessions.answer_next(NotesSessions::Call::audio,
                       {ServiceAnswer{.body = lines("First point.")}, ServiceAnswer{.body = lines("Welcome.")},
                        ServiceAnswer{.body = lines("Second point.")},
                        ServiceAnswer{.status = 400,
                                      .body = R"({"error":"That audio couldn't be read."})",
                                      .hold = [done = recorded.get_future().share()] { done.wait(); }}});
  auto started = app.call("notes_start", {{"kind", "meeting"}});
  ASSERT_TRUE(started && started->resolved) << started->value;
  record(6'500, minute_starts, minute_starts);  // 2 min 10 s
  recorded.set_value();
  // The audio half ends at the next block once the upload half gave up.
  ASSERT_TRUE(testing::eventually([&] {
    if (events("notes-interrupted").empty() && clock.pending() > 0) clock.advance(20ms);
    return !events("notes-interrupted").empty();
  }));
  EXPECT_EQ(events("notes-interrupted"), std::vector<nlohmann::json>{"That audio couldn't be read."});
  auto stopped = call_while_recording("notes_stop", {{"template", nullptr}});
  ASSERT_TRUE(stopped && stopped->resolved) << stopped->value;
  std::vector<std::string> heard;
  for (const auto& line : stopped->value["lines"]) heard.push_back(line["text"]);
  EXPECT_EQ(heard, (std::vector<std::string>{"First point.", "Welcome.", "Second point."}))
      << "the side heard before the refusal stays";
  // Chunk 1 on the PC's side, and both sides of what was recorded after it: the ten seconds
  // played, and what the clock moved on while the refusal was on its way, which a loaded
  // machine stretches.
  const auto seconds = [&](const char* key) { return static_cast<double>(stopped->value[key].get<std::uint64_t>()); };
  const double length = seconds("seconds");
  EXPECT_GE(length, 130.0);
  EXPECT_LE(length, 140.0);
  EXPECT_NEAR(seconds("untranscribed"), length - 60.0, 1.5);
  EXPECT_NEAR(seconds("untranscribed_them"), length - 60.0, 1.5);
  EXPECT_NEAR(seconds("untranscribed_me"), length - 120.0, 1.5);
  EXPECT_EQ(stopped->value["untranscribed_why"], "That audio couldn't be read.");
  auto stored = notes_get(folder(), stopped->value["id"]);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->untranscribed_why, "That audio couldn't be read.");
}

// How long each later upload and the finish take to answer, each inside its own time-out.
struct SlowAnswers {
  const char* name;
  std::chrono::seconds upload;
  std::chrono::seconds finish;
};

class SlowService : public StoppedMeeting, public ::testing::WithParamInterface<SlowAnswers> {};

TEST_P(SlowService, AStoppedMeetingWaitsForAServiceThatKeepsAnswering) {
  peer.answer("/v1/notes", ServiceAnswer{200, R"({"notes":"# Points","title":"Six points"})"});
  sessions.answer_next(NotesSessions::Call::finish,
                       {answered_after(GetParam().finish, R"({"permit":"permit-slow","cost":0.5})")});
  auto stopped = three_minutes_then_stop(answered_after(GetParam().upload, R"({"lines":[{"start":0.3,"text":"Later."}]})"),
                                         "meeting");
  ASSERT_TRUE(stopped && stopped->resolved) << (stopped ? stopped->value.dump() : "no answer");
  // Chunk 0's two lines and one of each side's uploads of the two chunks after it.
  EXPECT_EQ(stopped->value["lines"].size(), 6u) << stopped->value["lines"];
  EXPECT_FALSE(stopped->value.contains("untranscribed")) << stopped->value;
  EXPECT_EQ(stopped->value["permit"], "permit-slow");
  EXPECT_EQ(stopped->value["title"], "Six points");
  EXPECT_EQ(log.new_lines().find("dropped a chunk"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Answers, SlowService,
                         ::testing::Values(SlowAnswers{"Uploads35s", 35s, 0s}, SlowAnswers{"Uploads25sFinish30s", 25s, 30s}),
                         [](const ::testing::TestParamInfo<SlowAnswers>& info) { return std::string(info.param.name); });

TEST_F(StoppedMeeting, AMeetingHeardWholeSaysNothingWentUnheard) {
  peer.answer("/v1/notes", ServiceAnswer{200, R"({"notes":"# Points","title":"Two points"})"});
  auto stopped = three_minutes_then_stop(ServiceAnswer{200, R"({"lines":[]})"});
  ASSERT_TRUE(stopped && stopped->resolved) << (stopped ? stopped->value.dump() : "no answer");
  EXPECT_FALSE(stopped->value.contains("untranscribed")) << stopped->value;
  EXPECT_EQ(sessions.attempts(NotesSessions::Call::audio), 3u);
}

TEST_F(CaptureTest, StatusReportsTheImportFirst) {
  auto nothing = app.call("notes_status");
  ASSERT_TRUE(nothing && nothing->resolved);
  EXPECT_EQ(nothing->value, nullptr);
  auto stop_nothing = app.call("notes_import_stop");
  ASSERT_TRUE(stop_nothing && stop_nothing->resolved);
  EXPECT_EQ(stop_nothing->value, nullptr);

  RunningImport upload{.name = "Board call", .id = 5, .seconds = 90.5};
  *upload.done->lock() = 30.25;
  upload.lines->lock()->push_back(line("them", "Welcome", 1'000, 2));
  const auto stop = upload.stop;
  import_slot().lock()->emplace(upload);
  auto stopping = app.call("notes_import_stop");
  ASSERT_TRUE(stopping && stopping->resolved);
  EXPECT_TRUE(stop->load());
  auto status = app.call("notes_status");
  ASSERT_TRUE(status && status->resolved);
  EXPECT_EQ(status->value.dump(),
            R"({"done":30.25,"id":5,"kind":"upload","lines":[{"who":"them","text":"Welcome","at":1000,"speaker":2}],)"
            R"("name":"Board call","seconds":90.5,"stopping":true})");
}

}  // namespace
}  // namespace tirnel::notes
