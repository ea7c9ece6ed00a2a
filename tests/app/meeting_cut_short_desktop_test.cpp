// The built tirnel taking notes of a thinking session that ends badly. Killed in the middle
// and started again on the same data folder, as after a crash: the session comes back in the
// Notes view as a recovered draft holding every line that was on screen, or, killed before
// any line came, as a recovered draft all the same rather than a meeting in progress for
// ever. Stopped while the service takes the last audio and never answers: the notes come
// once the stop's patience is used up and say how much of the recording went untranscribed,
// and why; stopped while it answers slowly, every line is waited for. A tirnel for each test,
// since some kill theirs, on the build that takes shortened meeting timers: a chunk of a few
// seconds and, where the stop is what is tested, a patience and a request time-out of a
// second or a few (the pump's tests check the program's own at their edges).

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include <atspi/atspi.h>
#include <gdk/gdk.h>
#include <nlohmann/json.hpp>

#include "peers/notes_sessions.h"
#include "support/atspi_search.h"
#include "support/meeting_timers.h"
#include "support/signed_in_tirnel.h"

namespace tirnel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string lines_said[] = {"First, the budget.", "Second, the hiring plan.", "Third, the office move.",
                                  "Fourth, the launch date.", "Fifth, who writes it up."};

// Child processes run in real time; these bounds only stop a broken run from hanging. The
// first chunk goes up once the microphone has gathered a chunk's length.
constexpr auto patience = 30s;
constexpr auto first_chunk = 30s;

// What is said into the microphone, in each chunk of the stopped sessions: short enough to
// lie inside the first chunk of a few seconds.
constexpr const char* said_in_each_chunk = "The budget first.";

nlohmann::json lines_of(std::initializer_list<std::string> texts) {
  nlohmann::json lines = nlohmann::json::array();
  double start = 0.0;
  for (const std::string& text : texts) lines.push_back({{"start", std::exchange(start, start + 0.1)}, {"text", text}});
  return lines;
}

class MeetingCutShort : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(gdk_init_check(nullptr, nullptr)) << "no display"; }

  void start(const MeetingTimers& timers) { ASSERT_TRUE(tirnel.start_with(timers)) << "no main window"; }

  pid_t pid() const { return tirnel.pid(); }

  bool shows_text(const std::string& text) const { return shows(pid(), text_holds(text)); }

  // Think out loud needs no word to the others first.
  void start_thinking() {
    ASSERT_TRUE(pump_until([&] { return press_button(pid(), "Notes"); }, patience)) << tirnel.report();
    ASSERT_TRUE(pump_until([&] { return act_on(pid(), name_begins(ATSPI_ROLE_PUSH_BUTTON, "Think out loud")); }, patience));
    ASSERT_TRUE(pump_until([&] { return shows(pid(), name_begins(ATSPI_ROLE_PUSH_BUTTON, "Stop and write notes")); }, patience))
        << "the live panel did not open";
    ASSERT_TRUE(pump_until([&] { return sessions.started().size() == 1; }, patience)) << "no notes session opened";
  }

  // Killed, then started again on the same data folder, on the Notes view.
  void crash_and_start_again() {
    tirnel.crash();
    ASSERT_TRUE(tirnel.start()) << "no main window after the restart";
    ASSERT_TRUE(pump_until([&] { return press_button(pid(), "Notes"); }, patience)) << tirnel.report();
  }

  // The only note file's record.
  nlohmann::json stored_note() const {
    nlohmann::json found;
    for (const fs::directory_entry& entry : fs::directory_iterator(tirnel.data_folder() / "notes")) {
      if (entry.path().extension() != ".json") continue;
      std::ifstream file(entry.path());
      EXPECT_TRUE(found.is_null()) << "more than one note";
      found = nlohmann::json::parse(file, nullptr, false);
    }
    return found;
  }

  // Speech of `phrase`, made in a folder of its own.
  fs::path phrase_file(const std::string& phrase) const {
    fs::create_directories(tirnel.home() / "said");
    return speech_file(tirnel.home() / "said", phrase);
  }

  SignedInTirnel tirnel;
  peers::NotesSessions sessions{tirnel.peer()};
};

TEST_F(MeetingCutShort, ASessionKilledWithFiveLinesOnScreenComesBackWithAllFive) {
  // The five come back for the first upload, whichever chunk the speech fell into.
  nlohmann::json five = nlohmann::json::array();
  for (std::size_t n = 0; n < std::size(lines_said); ++n) five.push_back({{"start", 0.1 * n}, {"text", lines_said[n]}});
  sessions.answer_next(peers::NotesSessions::Call::audio, {{.body = nlohmann::json{{"lines", five}}.dump()}});
  const fs::path said = phrase_file("Let me go through the five points for today.");
  ASSERT_FALSE(said.empty()) << "no speech made";
  ASSERT_NO_FATAL_FAILURE(start({.chunk = 3s}));
  ASSERT_NO_FATAL_FAILURE(start_thinking());
  ASSERT_TRUE(speak_into_microphone(said));
  ASSERT_TRUE(pump_until([&] { return shows_text(lines_said[4]); }, first_chunk)) << "the lines never came";
  for (const std::string& line : lines_said) EXPECT_TRUE(shows_text(line)) << line;

  ASSERT_NO_FATAL_FAILURE(crash_and_start_again());
  ASSERT_TRUE(pump_until([&] { return act_on(pid(), name_begins(ATSPI_ROLE_PUSH_BUTTON, "Recovered meeting draft")); },
                         patience))
      << "no recovered draft in the Notes view; " << tirnel.report();
  // The transcript itself is folded away in the note.
  EXPECT_TRUE(pump_until([&] { return shows_text("the transcript is saved"); }, patience))
      << "the opened draft has no transcript";
  const nlohmann::json note = stored_note();
  EXPECT_EQ(note.value("title", ""), "Recovered meeting draft");
  ASSERT_EQ(note["lines"].size(), std::size(lines_said)) << note.dump();
  for (std::size_t n = 0; n < std::size(lines_said); ++n) EXPECT_EQ(note["lines"][n].value("text", ""), lines_said[n]);
}

TEST_F(MeetingCutShort, ASessionKilledBeforeItsFirstLineComesBackAsARecoveredDraft) {
  ASSERT_NO_FATAL_FAILURE(start({}));
  ASSERT_NO_FATAL_FAILURE(start_thinking());
  ASSERT_EQ(stored_note().value("title", ""), "Meeting in progress");
  ASSERT_NO_FATAL_FAILURE(crash_and_start_again());
  EXPECT_TRUE(pump_until([&] { return shows(pid(), name_begins(ATSPI_ROLE_PUSH_BUTTON, "Recovered meeting draft")); },
                         patience))
      << "no recovered draft in the Notes view; " << tirnel.report();
  EXPECT_FALSE(shows(pid(), name_begins(ATSPI_ROLE_PUSH_BUTTON, "Meeting in progress")));
  EXPECT_EQ(stored_note().value("title", ""), "Recovered meeting draft");
}

// The last chunk's request ends by its time-out, after which the patience is used up: without
// the patience it would be tried five times more, each until its time-out.
TEST_F(MeetingCutShort, AStopWhileTheServiceNeverAnswersWritesTheNotesWithinAFewMinutes) {
  constexpr MeetingTimers timers{.chunk = 4s, .stopped_patience = 1500ms, .notes_call = 3s};
  sessions.say(0, 0, lines_of({lines_said[0]}));
  for (std::uint32_t chunk = 1; chunk < 4; ++chunk) sessions.answer_chunk(chunk, {.way = peers::ServiceAnswer::Way::silent});
  tirnel.peer().answer("/v1/notes", {.body = R"({"notes":"# Budget","title":"The budget"})"});
  const fs::path said = phrase_file(said_in_each_chunk);
  ASSERT_FALSE(said.empty()) << "no speech made";
  ASSERT_NO_FATAL_FAILURE(start(timers));
  ASSERT_NO_FATAL_FAILURE(start_thinking());
  ASSERT_TRUE(speak_into_microphone(said));
  ASSERT_TRUE(pump_until([&] { return shows_text(lines_said[0]); }, first_chunk)) << "the first chunk was never heard";
  // Said after the first chunk was cut: the last chunk, which the service takes and never answers.
  ASSERT_TRUE(speak_into_microphone(said));

  const auto pressed_at = std::chrono::steady_clock::now();
  ASSERT_TRUE(pump_until([&] { return act_on(pid(), name_begins(ATSPI_ROLE_PUSH_BUTTON, "Stop and write notes")); }, patience));
  ASSERT_TRUE(pump_until([&] { return shows(pid(), name_begins(ATSPI_ROLE_PUSH_BUTTON, "Rewrite")); },
                         timers.notes_call + timers.stopped_patience + 15s))
      << "no notes after the stop's patience; " << tirnel.report();
  const auto waited = std::chrono::steady_clock::now() - pressed_at;
  EXPECT_GE(waited, timers.notes_call) << "the last chunk was not given its time";
  EXPECT_TRUE(shows_text("of the recording couldn't be transcribed: Tirnel stopped answering."));
  EXPECT_TRUE(shows_text("Budget")) << "the notes were not written from what arrived";
  const nlohmann::json note = stored_note();
  EXPECT_EQ(note["lines"].size(), 1u) << note.dump();
  EXPECT_GE(note.value("untranscribed", 0), 1) << note.dump();
}

// Each upload is answered a while after it came, longer than the stop's patience: the first
// chunk's is still on its way at the stop and comes after the patience since the stop ran
// out, and the rest's after the patience since that answer ran out too. (The patience is
// still seconds long: what the program does between an answer and its next request, saving
// the draft among it, counts against it.)
TEST_F(MeetingCutShort, AStopWhileTheServiceAnswersSlowlyWaitsForEveryLine) {
  constexpr MeetingTimers timers{.chunk = 4s, .stopped_patience = 2s};
  constexpr auto answered_after = 6s;
  const auto slowly = [answered_after](const std::string& text) {
    return peers::ServiceAnswer{.body = nlohmann::json{{"lines", lines_of({text})}}.dump(),
                                .hold = [wait = answered_after] { std::this_thread::sleep_for(wait); }};
  };
  sessions.answer_chunk(0, slowly(lines_said[0]));
  sessions.answer_chunk(1, slowly(lines_said[1]));
  tirnel.peer().answer("/v1/notes", {.body = R"({"notes":"# Budget and hiring","title":"Budget and hiring"})"});
  const fs::path said = phrase_file(said_in_each_chunk);
  ASSERT_FALSE(said.empty()) << "no speech made";
  ASSERT_NO_FATAL_FAILURE(start(timers));
  ASSERT_NO_FATAL_FAILURE(start_thinking());
  ASSERT_TRUE(speak_into_microphone(said));
  ASSERT_TRUE(pump_until([&] { return sessions.attempts(peers::NotesSessions::Call::audio) == 1; }, first_chunk))
      << "the first chunk never went up";
  ASSERT_TRUE(speak_into_microphone(said));

  const auto pressed_at = std::chrono::steady_clock::now();
  ASSERT_TRUE(pump_until([&] { return act_on(pid(), name_begins(ATSPI_ROLE_PUSH_BUTTON, "Stop and write notes")); }, patience));
  ASSERT_TRUE(pump_until([&] { return shows(pid(), name_begins(ATSPI_ROLE_PUSH_BUTTON, "Rewrite")); },
                         2 * answered_after + patience))
      << "no notes after the last answer; " << tirnel.report();
  EXPECT_GE(std::chrono::steady_clock::now() - pressed_at, answered_after + timers.stopped_patience)
      << "the last answer came over the patience after the stop";
  EXPECT_TRUE(shows_text("Budget and hiring")) << "the notes were not written";
  EXPECT_FALSE(shows_text("couldn't be transcribed"));
  const nlohmann::json note = stored_note();
  ASSERT_EQ(note["lines"].size(), 2u) << note.dump();
  EXPECT_EQ(note["lines"][1].value("text", ""), lines_said[1]);
  EXPECT_FALSE(note.contains("untranscribed")) << note.dump();
}

}  // namespace
}  // namespace tirnel::testing
