// The built tirnel's Workspace view against the local cloud peer, used as a person would
// through the accessibility tree of its main window's page: the view lists the workspace's
// shared note, opens it and exports it into the downloads folder. Signed in through the
// keyring; one tirnel for the group.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include <atspi/atspi.h>

#include "peers/workspace_service.h"
#include "support/atspi_search.h"
#include "support/signed_in_tirnel.h"
#include "support/window_picture.h"

namespace tirnel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Child processes run in real time; these bounds only stop a broken run from hanging.
constexpr auto workspace_patience = 30s;

class WorkspaceView : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(gdk_init_check(nullptr, nullptr)) << "no display";
    tirnel_ = new SignedInTirnel;
    workspace_ = new peers::WorkspaceService(tirnel_->peer(), 5, "Acme",
                                             {{1, "olga@acme.test", "owner"}, {7, "me@acme.test", "member"}}, 7);
    workspace_->add_note({.id = "kickoff 1", .title = "Kickoff with Initech", .body = "Ship the pilot in May.",
                          .transcript = "Olga: we ship in May.", .author_id = 1});
    ASSERT_TRUE(tirnel_->start()) << "no main window";
    pid_ = tirnel_->pid();
  }
  static void TearDownTestSuite() {
    delete tirnel_;
    delete workspace_;
  }

  static bool press(const std::string& name) { return press_button(pid_, name); }

  static bool shows_button(const std::string& name) {
    return shows(pid_, named_exactly(ATSPI_ROLE_PUSH_BUTTON, name));
  }

  static bool says(const std::string& text) { return shows(pid_, text_holds(text)); }

  // Opens the shared note from the list. Choosing Workspace draws the list anew, also over a
  // note left open by the case before, which may show for a moment until the list is there.
  static bool note_open() {
    return press("Workspace") && pump_until([] { return press("Kickoff with Initech"); }, workspace_patience) &&
           pump_until([] { return shows_button("Export notes"); }, workspace_patience);
  }

  static bool requested(const std::string& target) {
    for (const peers::CloudRequest& request : tirnel_->peer().requests()) {
      if (request.method == "GET" && request.target == target) return true;
    }
    return false;
  }

  static inline SignedInTirnel* tirnel_ = nullptr;
  static inline peers::WorkspaceService* workspace_ = nullptr;
  static inline pid_t pid_ = -1;
};

TEST_F(WorkspaceView, ListsTheSharedNoteAndOpensIt) {
  ASSERT_TRUE(pump_until([] { return press("Workspace"); }, workspace_patience))
      << "no Workspace entry in the main window; " << tirnel_->report();
  ASSERT_TRUE(pump_until([] { return shows_button("Kickoff with Initech"); }, workspace_patience)) << "the shared note is not listed";
  EXPECT_TRUE(requested("/workspaces/5/notes?q=&offset=0"));
  const fs::path listed = tirnel_->home() / "workspace-desktop-notes.png";
  EXPECT_TRUE(drawn_on_screen(windows_of(pid_).at("main"), listed, true, workspace_patience));
  keep_screenshot(listed);

  ASSERT_TRUE(press("Kickoff with Initech"));
  ASSERT_TRUE(pump_until([] { return shows_button("Back to shared notes"); }, workspace_patience)) << "the note did not open";
  // The note's id went percent-encoded as one path segment.
  EXPECT_TRUE(requested("/workspaces/5/notes/kickoff%201"));
  const fs::path opened = tirnel_->home() / "workspace-desktop-note.png";
  EXPECT_TRUE(drawn_on_screen(windows_of(pid_).at("main"), opened, true, workspace_patience));
  keep_screenshot(opened);
}

// Saved as a browser saves a download: in the user's downloads folder (~/Downloads without
// a user-dirs.dirs), next to a file of the same name rather than over it.
TEST_F(WorkspaceView, ExportNotesSavesTheMarkdownInTheDownloadsFolder) {
  const fs::path downloads = tirnel_->home() / "Downloads";
  fs::create_directories(downloads);
  write_file(downloads / "meeting-notes (1).md", "the user's own file");
  ASSERT_TRUE(note_open()) << "the note did not open; " << tirnel_->report();

  const std::string markdown = "# Kickoff with Initech\n\nShip the pilot in May.\n\n## Transcript\n\nOlga: we ship in May.";
  const auto saved = [&](const fs::path& file) {
    return pump_until([&] { return read_file(file) == markdown; }, workspace_patience);
  };
  ASSERT_TRUE(press("Export notes"));
  EXPECT_TRUE(saved(downloads / "meeting-notes.md")) << "nothing saved as meeting-notes.md; " << tirnel_->report();
  // The page says where the file went.
  EXPECT_TRUE(pump_until([] { return says("Saved to Downloads › meeting-notes.md"); }, workspace_patience))
      << describe_program(pid_);
  ASSERT_TRUE(press("Export notes"));
  EXPECT_TRUE(saved(downloads / "meeting-notes (2).md")) << "the second export was not numbered; " << tirnel_->report();
  EXPECT_TRUE(pump_until([] { return says("Saved to Downloads › meeting-notes (2).md"); }, workspace_patience))
      << describe_program(pid_);
  EXPECT_EQ(read_file(downloads / "meeting-notes (1).md"), "the user's own file");
  EXPECT_EQ(read_file(downloads / "meeting-notes.md"), markdown);
}

// A downloads folder that cannot be made (a file of that name is in the way): the page says so,
// with the native side's reason, instead of nothing.
TEST_F(WorkspaceView, ExportNotesSaysWhyTheFileCouldNotBeSaved) {
  const fs::path downloads = tirnel_->home() / "Downloads";
  const fs::path aside = tirnel_->home() / "Downloads aside";
  if (fs::exists(downloads)) fs::rename(downloads, aside);
  write_file(downloads, "not a folder");
  ASSERT_TRUE(note_open()) << "the note did not open; " << tirnel_->report();
  ASSERT_TRUE(press("Export notes"));
  EXPECT_TRUE(pump_until([&] { return says("Couldn't make the folder " + downloads.string()); }, workspace_patience))
      << describe_program(pid_);
  EXPECT_EQ(read_file(downloads), "not a folder");
  fs::remove(downloads);
  if (fs::exists(aside)) fs::rename(aside, downloads);
}

}  // namespace
}  // namespace tirnel::testing
