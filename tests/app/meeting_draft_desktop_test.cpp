// The built tirnel killed in the middle of a thinking session and started again on the same
// data folder, as after a crash: the session comes back in the Notes view as a recovered
// draft holding every line that was on screen, or, killed before any line came, as a
// recovered draft all the same rather than a meeting in progress for ever. A tirnel for each
// test, since each kills its own.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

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

class MeetingDraft : public ::testing::Test {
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

  SignedInTirnel tirnel;
  peers::NotesSessions sessions{tirnel.peer()};
};

TEST_F(MeetingDraft, ASessionKilledWithFiveLinesOnScreenComesBackWithAllFive) {
  nlohmann::json five = nlohmann::json::array();
  for (std::size_t n = 0; n < std::size(lines_said); ++n) five.push_back({{"start", 0.1 * n}, {"text", lines_said[n]}});
  sessions.say(0, 0, five);
  fs::create_directories(tirnel.home() / "said");
  const fs::path said = speech_file(tirnel.home() / "said", "Let me go through the five points for today.");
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

TEST_F(MeetingDraft, ASessionKilledBeforeItsFirstLineComesBackAsARecoveredDraft) {
  ASSERT_NO_FATAL_FAILURE(start_thinking());
  ASSERT_EQ(stored_note().value("title", ""), "Meeting in progress");
  ASSERT_NO_FATAL_FAILURE(crash_and_start_again());
  EXPECT_TRUE(pump_until([&] { return shows(pid(), name_begins(ATSPI_ROLE_PUSH_BUTTON, "Recovered meeting draft")); },
                         patience))
      << "no recovered draft in the Notes view; " << tirnel.report();
  EXPECT_FALSE(shows(pid(), name_begins(ATSPI_ROLE_PUSH_BUTTON, "Meeting in progress")));
  EXPECT_EQ(stored_note().value("title", ""), "Recovered meeting draft");
}

}  // namespace
}  // namespace tirnel::testing
