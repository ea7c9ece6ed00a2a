// The built tirnel of a signed-in user whose settings.json was cut half-way: the start shows
// the onboarding again and finishing it saves the settings that stood in. With a year of
// meetings kept, the restart on the same data folder still lists a meeting of 200 days ago;
// with the file among dotfiles on another file system, the user's words are kept beside it.

#include <gtest/gtest.h>


#include <chrono>
#include <filesystem>
#include <string>

#include "support/atspi_search.h"
#include "support/signed_in_tirnel.h"
#include "support/temp_dir.h"
#include "support/tirnel_process.h"

namespace tirnel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Child processes run in real time; these bounds only stop a broken run from hanging.
constexpr auto patience = 30s;

// Starts the program, which shows the onboarding over the defaults, and finishes it: the
// whole record of the defaults is written.
void start_and_finish_the_onboarding(SignedInTirnel& tirnel) {
  const fs::path settings = tirnel.data_folder() / "settings.json";
  ASSERT_TRUE(tirnel.start()) << "no main window; " << tirnel.report();
  const pid_t pid = tirnel.pid();
  ASSERT_TRUE(pump_until([&] { return press_button(pid, "Get started"); }, patience)) << "no onboarding; " << tirnel.report();
  ASSERT_TRUE(pump_until([&] { return press_button(pid, "Finish setup"); }, patience)) << tirnel.report();
  ASSERT_TRUE(pump_until([&] { return read_file(settings).find(R"("light_default_applied": true)") != std::string::npos; },
                         patience))
      << read_file(settings);
}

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

  ASSERT_NO_FATAL_FAILURE(start_and_finish_the_onboarding(tirnel));
  // With the defaults' retention among it.
  EXPECT_NE(read_file(settings).find(R"("notes_days": 90)"), std::string::npos) << read_file(settings);
  tirnel.stop();

  ASSERT_TRUE(tirnel.start()) << "no main window at the second start; " << tirnel.report();
  const pid_t second = tirnel.pid();
  ASSERT_TRUE(pump_until([&] { return press_button(second, "Notes"); }, patience)) << tirnel.report();
  EXPECT_TRUE(pump_until([&] { return shows(second, name_begins(ATSPI_ROLE_PUSH_BUTTON, "Budget review")); }, patience))
      << "the meeting is not listed; " << tirnel.report();
  EXPECT_TRUE(fs::exists(note));
}

// Settings kept among the dotfiles on another file system, where no second link of them can be
// made: the start copies the damaged bytes beside settings.json, finishing the onboarding
// writes through the link, and after the restart the user's words are still in the copy.
TEST(DamagedSettings, ALinkedFileOnAnotherFileSystemKeepsTheUsersWordsThroughASaveAndARestart) {
  if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm";
  SignedInTirnel tirnel;
  TempDir dotfiles("/dev/shm");
  if (testing::on_one_file_system(tirnel.data_folder(), dotfiles.path())) GTEST_SKIP() << "/dev/shm shares the file system";
  const std::string damaged = R"({"onboarded": true, "vocabulary": ["Kubernetes", "Okonkwo"], "language": "en",)";
  write_file(dotfiles / "settings.json", damaged);
  const fs::path settings = tirnel.data_folder() / "settings.json";
  fs::remove(settings);
  fs::create_symlink(dotfiles / "settings.json", settings);

  ASSERT_NO_FATAL_FAILURE(start_and_finish_the_onboarding(tirnel));
  EXPECT_TRUE(fs::is_symlink(settings)) << "not written through the link";
  tirnel.stop();

  ASSERT_TRUE(tirnel.start()) << "no main window at the second start; " << tirnel.report();
  EXPECT_EQ(read_file(tirnel.data_folder() / "settings.json.bad"), damaged);
  EXPECT_EQ(read_file(settings).find("Okonkwo"), std::string::npos) << "the stand-in was not saved";
}

// A settings.json that can't be read for the moment (a link to a file whose every read fails
// with an input/output error, as a bad sector's does) is no damaged file: a message box says so
// once, the onboarding over the defaults saves nothing over it, and once it reads again the
// restart has the user's settings without the onboarding.
TEST(DamagedSettings, SettingsThatCantBeReadForNowAreToldInAMessageBoxAndNeverWrittenOver) {
  SignedInTirnel tirnel;
  const fs::path settings = tirnel.data_folder() / "settings.json";
  const std::string users = read_file(settings);
  fs::remove(settings);
  fs::create_symlink("/proc/self/mem", settings);

  ASSERT_TRUE(tirnel.start()) << "no main window; " << tirnel.report();
  const pid_t pid = tirnel.pid();
  ASSERT_TRUE(pump_until([&] { return shows_dialog(pid); }, patience)) << "no message box; " << tirnel.report();
  EXPECT_TRUE(pump_until([&] { return shows(pid, text_holds("Tirnel couldn't read your settings (Input/output error)")); },
                         patience))
      << tirnel.report();
  ASSERT_TRUE(pump_until([&] { return press_button(pid, "OK"); }, patience)) << tirnel.report();
  EXPECT_TRUE(pump_until([&] { return !shows_dialog(pid); }, patience)) << "the box stayed; " << tirnel.report();
  ASSERT_TRUE(pump_until([&] { return press_button(pid, "Get started"); }, patience)) << "no onboarding; " << tirnel.report();
  ASSERT_TRUE(pump_until([&] { return press_button(pid, "Finish setup"); }, patience)) << tirnel.report();
  EXPECT_TRUE(pump_until([&] { return shows(pid, text_holds("settings.json can't be read right now")); }, patience))
      << "the failed save is not told; " << tirnel.report();
  tirnel.stop();
  EXPECT_TRUE(fs::is_symlink(settings)) << "written over";
  EXPECT_FALSE(fs::exists(fs::symlink_status(tirnel.data_folder() / "settings.json.bad")));

  fs::remove(settings);
  write_file(settings, users);
  ASSERT_TRUE(tirnel.start()) << "no main window at the second start; " << tirnel.report();
  const pid_t second = tirnel.pid();
  EXPECT_TRUE(pump_until([&] { return press_button(second, "Notes"); }, patience)) << "not onboarded; " << tirnel.report();
  EXPECT_FALSE(shows_dialog(second));
  EXPECT_EQ(read_file(settings), users);
}

}  // namespace
}  // namespace tirnel::testing
