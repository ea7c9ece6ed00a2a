// The built tirnel taking notes of a thinking session that ends badly. Killed in the middle
// and started again on the same data folder, as after a crash: the session comes back in the
// Notes view as a recovered draft holding every line that was on screen, or, killed before
// any line came, as a recovered draft all the same rather than a meeting in progress for
// ever. Stopped while the service takes the last audio and never answers: the notes come
// within a few minutes and say how much of the recording went untranscribed, and why; stopped
// while it answers slowly, every line is waited for. A tirnel for each test, since some kill
// theirs.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <atspi/atspi.h>
#include <gdk/gdk.h>
#include <nlohmann/json.hpp>

#include "peers/notes_sessions.h"
#include "support/atspi_search.h"
#include "support/signed_in_tirnel.h"

namespace tirnel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string lines_said[] = {"First, the budget.", "Second, the hiring plan.", "Third, the office move.",
                                  "Fourth, the launch date.", "Fifth, who writes it up."};

// Child processes run in real time; these bounds only stop a broken run from hanging. The
// first chunk goes up once the microphone has gathered a minute.
constexpr auto patience = 30s;
constexpr auto first_chunk = 90s;

class MeetingCutShort : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gdk_init_check(nullptr, nullptr)) << "no display";
    ASSERT_TRUE(tirnel.start()) << "no main window";
  }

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
  nlohmann::json five = nlohmann::json::array();
  for (std::size_t n = 0; n < std::size(lines_said); ++n) five.push_back({{"start", 0.1 * n}, {"text", lines_said[n]}});
  sessions.say(0, 0, five);
  const fs::path said = phrase_file("Let me go through the five points for today.");
  ASSERT_FALSE(said.empty()) << "no speech made";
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
  ASSERT_NO_FATAL_FAILURE(start_thinking());
  ASSERT_EQ(stored_note().value("title", ""), "Meeting in progress");
  ASSERT_NO_FATAL_FAILURE(crash_and_start_again());
  EXPECT_TRUE(pump_until([&] { return shows(pid(), name_begins(ATSPI_ROLE_PUSH_BUTTON, "Recovered meeting draft")); },
                         patience))
      << "no recovered draft in the Notes view; " << tirnel.report();
  EXPECT_FALSE(shows(pid(), name_begins(ATSPI_ROLE_PUSH_BUTTON, "Meeting in progress")));
  EXPECT_EQ(stored_note().value("title", ""), "Recovered meeting draft");
}

TEST_F(MeetingCutShort, AStopWhileTheServiceNeverAnswersWritesTheNotesWithinAFewMinutes) {
  sessions.say(0, 0, nlohmann::json::array({{{"start", 0}, {"text", lines_said[0]}}}));
  for (std::uint32_t chunk = 1; chunk < 4; ++chunk) sessions.answer_chunk(chunk, {.way = peers::ServiceAnswer::Way::silent});
  tirnel.peer().answer("/v1/notes", {.body = R"({"notes":"# Budget","title":"The budget"})"});
  const fs::path said = phrase_file("Let me go through the budget first.");
  ASSERT_FALSE(said.empty()) << "no speech made";
  ASSERT_NO_FATAL_FAILURE(start_thinking());
  ASSERT_TRUE(speak_into_microphone(said));
  ASSERT_TRUE(pump_until([&] { return shows_text(lines_said[0]); }, first_chunk)) << "the first minute was never heard";
  // Said after the first chunk was cut: the last chunk, which the service takes and never answers.
  ASSERT_TRUE(speak_into_microphone(said));

  const auto pressed_at = std::chrono::steady_clock::now();
  ASSERT_TRUE(pump_until([&] { return act_on(pid(), name_begins(ATSPI_ROLE_PUSH_BUTTON, "Stop and write notes")); }, patience));
  ASSERT_TRUE(pump_until([&] { return shows(pid(), name_begins(ATSPI_ROLE_PUSH_BUTTON, "Rewrite")); }, 180s))
      << "no notes 180 s after the stop; " << tirnel.report();
  const auto waited = std::chrono::steady_clock::now() - pressed_at;
  EXPECT_GE(waited, 50s) << "the last chunk was not given its minute";
  EXPECT_TRUE(shows_text("of the recording couldn't be transcribed: Tirnel stopped answering."));
  EXPECT_TRUE(shows_text("Budget")) << "the notes were not written from what arrived";
  const nlohmann::json note = stored_note();
  EXPECT_EQ(note["lines"].size(), 1u) << note.dump();
  EXPECT_GE(note.value("untranscribed", 0), 1) << note.dump();
}

TEST_F(MeetingCutShort, AStopWhileTheServiceAnswersSlowlyWaitsForEveryLine) {
  // Each upload is answered 35 s after it came: the first minute's is still on its way at the
  // stop, and the rest's answer comes more than a minute after it.
  const auto slowly = [](const std::string& text) {
    return peers::ServiceAnswer{.body = nlohmann::json{{"lines", nlohmann::json::array({{{"start", 0}, {"text", text}}})}}.dump(),
                         .hold = [] { std::this_thread::sleep_for(35s); }};
  };
  sessions.answer_chunk(0, slowly(lines_said[0]));
  sessions.answer_chunk(1, slowly(lines_said[1]));
  tirnel.peer().answer("/v1/notes", {.body = R"({"notes":"# Budget and hiring","title":"Budget and hiring"})"});
  const fs::path said = phrase_file("Let me go through the budget first.");
  ASSERT_FALSE(said.empty()) << "no speech made";
  ASSERT_NO_FATAL_FAILURE(start_thinking());
  ASSERT_TRUE(speak_into_microphone(said));
  ASSERT_TRUE(pump_until([&] { return sessions.attempts(peers::NotesSessions::Call::audio) == 1; }, first_chunk))
      << "the first minute never went up";
  ASSERT_TRUE(speak_into_microphone(said));

  const auto pressed_at = std::chrono::steady_clock::now();
  ASSERT_TRUE(pump_until([&] { return act_on(pid(), name_begins(ATSPI_ROLE_PUSH_BUTTON, "Stop and write notes")); }, patience));
  ASSERT_TRUE(pump_until([&] { return shows(pid(), name_begins(ATSPI_ROLE_PUSH_BUTTON, "Rewrite")); }, 180s))
      << "no notes 180 s after the stop; " << tirnel.report();
  EXPECT_GE(std::chrono::steady_clock::now() - pressed_at, 60s) << "the last answer came over a minute after the stop";
  EXPECT_TRUE(shows_text("Budget and hiring")) << "the notes were not written";
  EXPECT_FALSE(shows_text("couldn't be transcribed"));
  const nlohmann::json note = stored_note();
  ASSERT_EQ(note["lines"].size(), 2u) << note.dump();
  EXPECT_EQ(note["lines"][1].value("text", ""), lines_said[1]);
  EXPECT_FALSE(note.contains("untranscribed")) << note.dump();
}

}  // namespace
}  // namespace tirnel::testing
