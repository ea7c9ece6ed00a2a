#include "notes/import.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <future>

#include "notes/capture.h"
#include "notes/note_record.h"
#include "notes_app.h"
#include "peers/notes_sessions.h"
#include "runtime/virtual_clock.h"
#include "state/app_state.h"
#include "support/eventually.h"
#include "support/process_log.h"
#include "support/settle.h"
#include "upload/recordings.h"
#include "upload/sentences.h"

namespace tirnel::notes {
namespace {

using namespace std::chrono_literals;
using peers::NotesSessions;
using peers::ServiceAnswer;
namespace fs = std::filesystem;

const nlohmann::json default_template = {{"id", "default"}, {"name", "Default"}, {"prompt", ""}};

class ImportTest : public NotesAppTest {
 protected:
  ImportTest() {
    peer.answer("/v1/notes", ServiceAnswer{200, R"({"notes":"# Plan","title":"Importer plan","followups":[]})"});
  }
  ~ImportTest() override {
    release();
    // A test that failed half-way leaves no running import to the next one.
    EXPECT_TRUE(testing::eventually([] { return !import_slot().lock()->has_value(); }, 30s));
    // The import frees its slot just before it tells the page it is done: taking the windows'
    // lock waits until that last event is out, so the app is not destroyed under it.
    (void)app.app().window("main");
    capture_slot().lock()->reset();
  }

  testing::Recordings& recordings() { return testing::Recordings::get(); }

  // Calls `notes_import` while the test's thread serves the event loop, where the dialog runs.
  std::optional<testing::CommandAnswer> call_import() {
    auto answer = std::async(std::launch::async, [&] { return app.call("notes_import", {{"template", default_template}}); });
    EXPECT_TRUE(testing::eventually(
        [&] {
          app.host().drain();
          return answer.wait_for(0ms) == std::future_status::ready;
        },
        30s));
    return answer.get();
  }

  // Picks `file` in the dialog and starts importing it.
  std::optional<testing::CommandAnswer> import(const fs::path& file) {
    app.host().file_answers.push_back(file.string());
    return call_import();
  }

  bool finished() {
    return testing::eventually([&] { return !events("notes-import-done").empty(); }, 30s);
  }

  // The import's own events, in the order they came.
  std::vector<std::string> import_events() {
    std::vector<std::string> names;
    for (const std::string& name : app.events("main")) {
      if (name.starts_with("notes-import-")) names.push_back(name);
    }
    return names;
  }

  std::vector<fs::path> stored_notes() {
    std::vector<fs::path> files;
    if (fs::exists(notes_dir(folder()))) {
      for (const auto& entry : fs::directory_iterator(notes_dir(folder()))) files.push_back(entry.path());
    }
    return files;
  }

  // Keeps the answer to the next `call` back until release(): the decoder thread meanwhile
  // waits on a full channel part way through a long recording.
  void hold(NotesSessions::Call call, std::string body) {
    sessions.answer_next(call, {ServiceAnswer{.status = 200, .body = std::move(body), .hold = [opened = opened.get_future().share()] {
                                                opened.wait();
                                              }}});
  }
  // Holds the first chunk's upload, which the decoder's first minute has reached.
  void hold_first_upload() { hold(NotesSessions::Call::audio, R"({"lines":[{"start":0.5,"text":"We ship on Friday."}]})"); }

  void release() {
    if (!released) opened.set_value();
    released = true;
  }

  // Speech followed by quiet noise, 400 s long: much more than the channels between the
  // decoder and the upload can hold, and too much to sit in a read buffer.
  fs::path long_recording() {
    return recordings().path("long.flac",
                             "-filter_complex \"[0:a]apad=whole_dur=400[s];anoisesrc=d=400:a=0.02:r=22050[n];"
                             "[s][n]amix=inputs=2:duration=first\" -ar 16000 -c:a flac");
  }

  NotesSessions sessions{peer};
  testing::LogWatch log;
  std::promise<void> opened;
  bool released = false;
};

TEST_F(ImportTest, AnImportGoesFromReadingThroughProgressToWrittenNotes) {
  const fs::path file = recordings().path("Board call.v2.m4a", "-c:a aac");
  sessions.say(0, 1, nlohmann::json::array({{{"start", 0.5}, {"speaker", 1}, {"text", "We ship on Friday."}}}));
  auto started = import(file);
  ASSERT_TRUE(started && started->resolved) << (started ? started->value.dump() : "no answer");
  const std::uint64_t id = started->value["id"];
  EXPECT_EQ(started->value["name"], "Board call.v2");
  EXPECT_NEAR(started->value["seconds"].get<double>(), recordings().seconds(), 0.1);
  ASSERT_TRUE(finished());

  ASSERT_EQ(app.host().file_dialogs.size(), 1u);
  const shell::FileDialog& dialog = app.host().file_dialogs[0];
  EXPECT_EQ(dialog.title, "Upload a recording");
  EXPECT_EQ(dialog.filter_name, "Audio and video");
  EXPECT_EQ(dialog.extensions, (std::vector<std::string>{"mp3", "m4a", "mp4", "mov", "m4v", "wav", "aac", "flac", "ogg",
                                                         "oga", "opus", "mkv", "webm"}));

  EXPECT_EQ(import_events(), (std::vector<std::string>{"notes-import-reading", "notes-import-progress",
                                                       "notes-import-writing", "notes-import-done"}));
  EXPECT_EQ(events("notes-import-done")[0], nlohmann::json({{"empty", false}, {"id", id}, {"problem", nullptr}}));
  EXPECT_EQ(events("notes-line").size(), 1u);
  EXPECT_EQ(sessions.started()[0]["kind"], "upload");
  EXPECT_FALSE(import_slot().lock()->has_value());

  auto note = notes_get(folder(), id);
  ASSERT_TRUE(note) << note.error();
  EXPECT_EQ(note->kind, "upload");
  EXPECT_EQ(note->title, "Importer plan") << "the writer's title";
  EXPECT_EQ(note->notes, "# Plan");
  EXPECT_EQ(note->context, nlohmann::json({{"file", "Board call.v2.m4a"}}));
  EXPECT_EQ(note->seconds, static_cast<std::uint64_t>(recordings().seconds()));
  EXPECT_EQ(note->template_, default_template);
  ASSERT_EQ(note->lines.size(), 1u);
  EXPECT_EQ(note->lines[0].text, "We ship on Friday.");
  EXPECT_EQ(note->permit, "permit-1");
  EXPECT_EQ(events("usage").size(), 1u);
  const std::string logged = log.new_lines();
  EXPECT_NE(logged.find("notes: transcribing an uploaded recording (0 min)"), std::string::npos);
  EXPECT_NE(logged.find("notes: uploaded recording transcribed, 1 lines\n"), std::string::npos);
}

TEST_F(ImportTest, CancellingTheDialogDoesNothing) {
  auto cancelled = call_import();
  ASSERT_TRUE(cancelled && cancelled->resolved);
  EXPECT_EQ(cancelled->value, nullptr);
  EXPECT_EQ(app.host().file_dialogs.size(), 1u);
  EXPECT_TRUE(import_events().empty());
  EXPECT_TRUE(stored_notes().empty());
  EXPECT_TRUE(peer.requests().empty());
}

TEST_F(ImportTest, FilesThatCantBeImportedGetTheirSentenceAndLeaveNothing) {
  const fs::path files = recordings().folder() / "import-refusals";
  fs::create_directories(files / "folder.mp3");
  testing::write_file(files / "notes.mp3", "These are my notes from the meeting, not a recording.\n");
  testing::write_file(files / "empty.m4a", "");
  fs::remove(files / "pipe.wav");
  ASSERT_EQ(::mkfifo((files / "pipe.wav").c_str(), 0600), 0);
  fs::remove(files / "pipe-link.m4a");
  fs::create_symlink(files / "pipe.wav", files / "pipe-link.m4a");
  const struct {
    fs::path file;
    std::string_view sentence;
    bool measured;  // "notes-import-reading" came first
  } cases[] = {
      {files / "notes.mp3", upload::unreadable_sound, true},
      {files / "empty.m4a", upload::unreadable_sound, true},
      {files / "folder.mp3", upload::open_failure, true},
      {files / "pipe.wav", upload::open_failure, true},  // nothing ever writes to it
      {files / "pipe-link.m4a", upload::open_failure, true},
      {recordings().path("half-second.wav", "-t 0.5"), upload::too_short, true},
      {"recording.mp3", upload::open_failure, false},  // not a file on this PC
  };
  for (const auto& c : cases) {
    const std::size_t before = import_events().size();
    auto refused = import(c.file);
    ASSERT_TRUE(refused && !refused->resolved) << c.file;
    EXPECT_EQ(refused->value, c.sentence) << c.file;
    const std::vector<std::string> now = import_events();
    EXPECT_EQ(std::vector<std::string>(now.begin() + before, now.end()),
              c.measured ? std::vector<std::string>{"notes-import-reading"} : std::vector<std::string>{})
        << c.file;
    EXPECT_TRUE(stored_notes().empty()) << c.file;
    EXPECT_TRUE(check_import_allowed()) << c.file;
  }
  EXPECT_TRUE(peer.requests().empty());
}

TEST_F(ImportTest, ARecordingWithNothingSaidLeavesNoNote) {
  auto started = import(recordings().path("quiet.wav", "-af volume=0"));
  ASSERT_TRUE(started && started->resolved) << started->value;
  ASSERT_TRUE(finished());
  EXPECT_EQ(events("notes-import-done")[0], nlohmann::json({{"empty", true}, {"id", started->value["id"]}, {"problem", nullptr}}));
  EXPECT_TRUE(events("notes-import-writing").empty());
  EXPECT_TRUE(stored_notes().empty());
  EXPECT_TRUE(events("usage").empty());
  EXPECT_FALSE(import_slot().lock()->has_value());
  EXPECT_NE(log.new_lines().find("notes: uploaded recording transcribed, 0 lines\n"), std::string::npos);
}

TEST_F(ImportTest, AnImportStoppedEarlyKeepsTheLengthItReached) {
  hold_first_upload();
  auto started = import(long_recording());
  ASSERT_TRUE(started && started->resolved) << started->value;
  EXPECT_NEAR(started->value["seconds"].get<double>(), 400.0, 0.1);
  ASSERT_TRUE(sessions.wait_for_attempts(NotesSessions::Call::audio, 1));

  auto stopped = app.call("notes_import_stop");
  ASSERT_TRUE(stopped && stopped->resolved);
  release();
  ASSERT_TRUE(finished());

  const std::vector<nlohmann::json> progress = events("notes-import-progress");
  ASSERT_FALSE(progress.empty());
  const double done = progress.back()["done"];
  EXPECT_LT(done, 400.0) << "the decoder ended at the stop";
  auto note = notes_get(folder(), started->value["id"]);
  ASSERT_TRUE(note) << note.error();
  EXPECT_EQ(note->seconds, static_cast<std::uint64_t>(done));
  EXPECT_EQ(events("notes-import-done")[0]["problem"], nullptr);
  EXPECT_EQ(events("notes-import-writing").size(), 1u) << "a stop never cancels the writer";
  EXPECT_NE(log.new_lines().find("notes: uploaded recording transcribed, 1 lines (stopped early)\n"), std::string::npos);
}

double meeting_seconds(testing::CommandApp& app) {
  double seconds = 0;
  for (const auto& [day, stats] : app.app().state<state::AppState>()->usage.copy().daily) seconds += stats.meeting_seconds;
  return seconds;
}

TEST_F(ImportTest, TheLengthComesFromTheDecodedSoundWhateverTheHeaderSays) {
  sessions.say(0, 1, nlohmann::json::array({{{"start", 0.5}, {"text", "We ship on Friday."}}}));
  for (const std::uint32_t stated : {40u, 800u}) {
    const fs::path file = testing::understated(long_recording(), stated);
    const std::size_t progressed = events("notes-import-progress").size();
    const double counted = meeting_seconds(app);
    if (stated == 40u) hold_first_upload();
    auto started = import(file);
    ASSERT_TRUE(started && started->resolved) << started->value;
    EXPECT_NEAR(started->value["seconds"].get<double>(), stated, 0.1) << "measured by its header";
    if (stated == 40u) {
      // While the first upload waits the decoder reads on, and the length shown grows with it.
      EXPECT_TRUE(testing::eventually([&] {
        auto status = app.call("notes_status");
        return status && status->resolved && status->value["seconds"].get<double>() >= 120.0;
      }));
      release();
    }
    ASSERT_TRUE(testing::eventually([&] { return events("notes-import-done").size() == (stated == 40u ? 1u : 2u); }, 60s));

    auto note = notes_get(folder(), started->value["id"]);
    ASSERT_TRUE(note) << note.error();
    EXPECT_EQ(note->seconds, 400u) << stated;
    EXPECT_NEAR(meeting_seconds(app) - counted, 400.0, 0.001) << stated;
    const std::vector<nlohmann::json> progress = events("notes-import-progress");
    ASSERT_GT(progress.size(), progressed) << stated;
    for (std::size_t i = progressed; i < progress.size(); ++i) {
      EXPECT_LE(progress[i]["done"].get<double>(), progress[i]["seconds"].get<double>()) << stated;
    }
    if (stated == 40u) EXPECT_NEAR(progress.back()["done"].get<double>(), 400.0, 0.1) << "the whole file went up";
    EXPECT_NEAR(progress.back()["seconds"].get<double>(), 400.0, 0.1) << stated << ": the decoder reached the end";
    if (stated == 40u) {
      EXPECT_GE(progress[progressed]["seconds"].get<double>() - progress[progressed]["done"].get<double>(), 60.0)
          << "not shown as done while more is coming";
    }
  }
}

// How far this process has read `file`, through the first descriptor open on it; none when
// no descriptor is.
std::optional<std::uint64_t> read_position(const fs::path& file) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd", error)) {
    if (fs::read_symlink(entry.path(), error) != file) continue;
    std::ifstream info("/proc/self/fdinfo/" + entry.path().filename().string());
    std::string key;
    std::uint64_t position = 0;
    if (info >> key >> position && key == "pos:") return position;
  }
  return std::nullopt;
}

TEST_F(ImportTest, AStopEndsAnImportWhileTheServiceCantBeReached) {
  // 400 s are more than the channels to the upload hold, so the decoder waits for room for as
  // long as the session can't be started.
  runtime::VirtualClock clock;
  runtime::ScopedClock installed{clock};
  sessions.answer_next(NotesSessions::Call::start, std::vector<ServiceAnswer>(100, ServiceAnswer{503, "{}"}));
  const fs::path file = long_recording();
  auto started = import(file);
  ASSERT_TRUE(started && started->resolved) << started->value;
  // The decoder waits once it reads no further, short of the end.
  std::optional<std::uint64_t> last;
  int still = 0;
  ASSERT_TRUE(testing::eventually(
      [&] {
        const auto now = read_position(file);
        still = now && now == last ? still + 1 : 0;
        last = now;
        return still >= 5;
      },
      30s, 20ms));
  ASSERT_LT(*last, fs::file_size(file));
  for (std::size_t tries = 1;; ++tries) {
    ASSERT_TRUE(sessions.wait_for_attempts(NotesSessions::Call::start, tries));
    ASSERT_TRUE(clock.wait_for_pending(1));
    if (tries == 8) break;
    clock.advance_to_next_due();
  }
  ASSERT_TRUE(app.call("notes_import_stop"));
  for (int wait = 0; wait < 20 && events("notes-import-done").empty(); ++wait) {
    if (clock.wait_for_pending(1, 500ms)) clock.advance_to_next_due();
  }
  ASSERT_EQ(events("notes-import-done").size(), 1u) << "still going after " << sessions.attempts(NotesSessions::Call::start)
                                                    << " tries";
  EXPECT_EQ(events("notes-import-done")[0],
            nlohmann::json({{"empty", true}, {"id", started->value["id"]}, {"problem", "Something went wrong. Try again."}}));
  EXPECT_TRUE(stored_notes().empty());
  EXPECT_FALSE(import_slot().lock()->has_value()) << "a meeting or another import may start";
}

TEST_F(ImportTest, AStoppedImportLetsGoOfItsSlotWithinAFewMinutesOfAServiceThatNeverAnswers) {
  runtime::VirtualClock clock;
  runtime::ScopedClock installed{clock};
  const ServiceAnswer never{.status = 200, .body = "{}", .hold = [opened = opened.get_future().share()] { opened.wait(); }};
  sessions.answer_next(NotesSessions::Call::audio, std::vector<ServiceAnswer>(20, never));
  sessions.answer_next(NotesSessions::Call::finish, std::vector<ServiceAnswer>(20, never));
  auto started = import(long_recording());
  ASSERT_TRUE(started && started->resolved) << started->value;
  ASSERT_TRUE(sessions.wait_for_attempts(NotesSessions::Call::audio, 1));
  ASSERT_TRUE(app.call("notes_import_stop"));

  // The upload on its way runs to its idle time of a minute; then no other is sent, and the
  // finish, tried once, gets its own minute.
  const int waited = testing::seconds_until(clock, [&] { return !events("notes-import-done").empty(); }, 300);
  EXPECT_GE(waited, 60) << "the upload on its way was cut short";
  ASSERT_TRUE(finished()) << "still holding the slot after " << sessions.attempts(NotesSessions::Call::audio)
                          << " uploads";
  EXPECT_LE(waited, 150);
  EXPECT_EQ(sessions.attempts(NotesSessions::Call::audio), 1u);
  EXPECT_EQ(sessions.attempts(NotesSessions::Call::finish), 1u);
  EXPECT_FALSE(import_slot().lock()->has_value());
  EXPECT_EQ(events("notes-import-done")[0],
            nlohmann::json({{"empty", true}, {"id", started->value["id"]}, {"problem", std::string(kStoppedAnswering)}}));
  EXPECT_TRUE(stored_notes().empty());
}

TEST_F(ImportTest, ARecordingThatBreaksHalfwayHasItsFirstPartWrittenUp) {
  const fs::path file = recordings().folder() / "breaking.flac";
  fs::copy_file(long_recording(), file, fs::copy_options::overwrite_existing);
  hold_first_upload();
  auto started = import(file);
  ASSERT_TRUE(started && started->resolved) << started->value;
  ASSERT_TRUE(sessions.wait_for_attempts(NotesSessions::Call::audio, 1));
  fs::resize_file(file, 0);  // the decoder is held up long before the end
  release();
  ASSERT_TRUE(finished());

  EXPECT_EQ(events("notes-import-done")[0],
            nlohmann::json({{"empty", false}, {"id", started->value["id"]}, {"problem", upload::unreadable_sound}}));
  EXPECT_EQ(events("notes-import-writing").size(), 1u);
  auto note = notes_get(folder(), started->value["id"]);
  ASSERT_TRUE(note) << note.error();
  EXPECT_EQ(note->lines.size(), 1u);
  EXPECT_EQ(note->notes, "# Plan");
  EXPECT_EQ(note->seconds, 400u) << "not stopped: the measured length";
}

TEST_F(ImportTest, ACaptureAndAnImportRefuseEachOther) {
  hold(NotesSessions::Call::start, R"({"id":"held"})");
  auto started = import(long_recording());
  ASSERT_TRUE(started && started->resolved) << started->value;
  auto capture = app.call("notes_start", {{"kind", "meeting"}});
  ASSERT_TRUE(capture && !capture->resolved);
  EXPECT_EQ(capture->value, "Wait for the recording you uploaded to finish.");
  auto second = import(long_recording());
  ASSERT_TRUE(second && !second->resolved);
  EXPECT_EQ(second->value, "A recording is already being transcribed.");
  EXPECT_EQ(app.host().file_dialogs.size(), 1u) << "refused before the dialog";
  ASSERT_TRUE(app.call("notes_import_stop"));
  release();
  ASSERT_TRUE(finished());
  EXPECT_FALSE(import_slot().lock()->has_value());

  app.host().file_answers.clear();
  auto [control, controlled] = runtime::unbounded<audio::StopMeetingAudio>();
  auto [outcome, task] = runtime::oneshot<CaptureOutcome>();
  capture_slot().lock()->emplace(
      LiveCapture{control, "meeting", {}, std::make_shared<runtime::Locked<std::vector<Line>>>(),
                  std::make_shared<runtime::Locked<Untranscribed>>(), std::move(task), 9});
  auto during_capture = import(long_recording());
  ASSERT_TRUE(during_capture && !during_capture->resolved);
  EXPECT_EQ(during_capture->value, "Stop taking notes before uploading a recording.");
  EXPECT_EQ(app.host().file_dialogs.size(), 1u);
}

}  // namespace
}  // namespace tirnel::notes
