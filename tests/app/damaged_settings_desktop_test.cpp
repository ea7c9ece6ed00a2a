// The built tirnel of a signed-in user whose settings.json was cut half-way, with a year of
// meetings kept: the start shows the onboarding again, finishing it saves the settings that
// stood in, and the restart on the same data folder still lists a meeting of 200 days ago.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "support/atspi_search.h"
#include "support/signed_in_tirnel.h"

namespace tirnel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Child processes run in real time; these bounds only stop a broken run from hanging.
constexpr auto patience = 30s;

TEST(DamagedSettings, SavingTheStandInAndStartingAgainRemovesNoMeetingByAge) {
  SignedInTirnel tirnel;
  const fs::path settings = tirnel.data_folder() / "settings.json";
  const std::string whole = R"({"onboarded": true, "notes_days": 365, "language": "en"})";
  write_file(settings, whole.substr(0, whole.size() / 2));
  const auto created = std::chrono::system_clock::now() - std::chrono::days(200);
  const std::string id = std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(created.time_since_epoch()).count());
  const fs::path note = tirnel.data_folder() / "notes" / (id + ".json");
  fs::create_directories(note.parent_path());
  write_file(note, R"({"id": )" + id + R"(, "kind": "meeting", "title": "Budget review", "notes": "Agreed."})");

  ASSERT_TRUE(tirnel.start()) << "no main window; " << tirnel.report();
  const pid_t first = tirnel.pid();
  ASSERT_TRUE(pump_until([&] { return press_button(first, "Get started"); }, patience)) << "no onboarding; " << tirnel.report();
  ASSERT_TRUE(pump_until([&] { return press_button(first, "Finish setup"); }, patience)) << tirnel.report();
  // The whole record written, with the defaults' retention among it.
  ASSERT_TRUE(pump_until([&] { return read_file(settings).find(R"("light_default_applied": true)") != std::string::npos; },
                         patience))
      << read_file(settings);
  EXPECT_NE(read_file(settings).find(R"("notes_days": 90)"), std::string::npos) << read_file(settings);
  tirnel.stop();

  ASSERT_TRUE(tirnel.start()) << "no main window at the second start; " << tirnel.report();
  const pid_t second = tirnel.pid();
  ASSERT_TRUE(pump_until([&] { return press_button(second, "Notes"); }, patience)) << tirnel.report();
  EXPECT_TRUE(pump_until([&] { return shows(second, name_begins(ATSPI_ROLE_PUSH_BUTTON, "Budget review")); }, patience))
      << "the meeting is not listed; " << tirnel.report();
  EXPECT_TRUE(fs::exists(note));
}

}  // namespace
}  // namespace tirnel::testing
