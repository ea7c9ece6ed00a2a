// The built tirnel's Workspace view against the local cloud peer, used as a person would
// through the accessibility tree of its main window's page: the view lists the workspace's
// shared note and opens it. Signed in through the keyring; one tirnel for the group.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <atspi/atspi.h>

#include "peers/cloud_service.h"
#include "peers/workspace_service.h"
#include "platform_linux/secret_service_credential_store.h"
#include "settings/credentials.h"
#include "support/atspi_search.h"
#include "support/status_notifier_watcher.h"
#include "support/temp_dir.h"
#include "support/tirnel_process.h"
#include "support/window_picture.h"

namespace tirnel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Child processes run in real time; these bounds only stop a broken run from hanging.
constexpr auto patience = 30s;

class WorkspaceView : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(gdk_init_check(nullptr, nullptr)) << "no display";
    home_ = new TempDir;
    runtime_ = new TempDir;
    fs::permissions(runtime_->path(), fs::perms::owner_all, fs::perm_options::replace);
    const fs::path data = TirnelHome{home_->path()}.data_folder();
    fs::create_directories(data);
    std::ofstream(data / "settings.json") << R"({"onboarded": true})";
    peer_ = new peers::CloudService;
    workspace_ = new peers::WorkspaceService(*peer_, 5, "Acme",
                                             {{1, "olga@acme.test", "owner"}, {7, "me@acme.test", "member"}}, 7);
    workspace_->add_note({.id = "kickoff 1", .title = "Kickoff with Initech", .body = "Ship the pilot in May.",
                          .author_id = 1});
    credentials_ = new platform_linux::SecretServiceCredentialStore;
    use_credentials_ = new platform::ScopedCredentialStore(*credentials_);
    ASSERT_TRUE(settings::store_credential("session", "desktop-session")) << "the keyring took no session";
    pid_ = launch_tirnel(TIRNEL_EXECUTABLE, {.home = home_->path(), .runtime = runtime_->path(),
                                             .api_base = peer_->base_address(), .accessibility = true});
    ASSERT_TRUE(pump_until([] { return windows_of(pid_).count("main") == 1; }, patience)) << "no main window";
  }
  static void TearDownTestSuite() {
    stop_tirnel(pid_);
    (void)settings::store_credential("session", "");
    delete use_credentials_;
    delete credentials_;
    delete workspace_;
    delete peer_;
    delete runtime_;
    delete home_;
  }

  static bool press(const std::string& name) { return press_button(pid_, name); }

  static bool shows_button(const std::string& name) {
    AtspiAccessible* button = find_named(pid_, ATSPI_ROLE_PUSH_BUTTON, name);
    if (button != nullptr) g_object_unref(button);
    return button != nullptr;
  }

  static bool requested(const std::string& target) {
    for (const peers::CloudRequest& request : peer_->requests()) {
      if (request.method == "GET" && request.target == target) return true;
    }
    return false;
  }

  static inline TempDir* home_ = nullptr;
  static inline TempDir* runtime_ = nullptr;
  static inline peers::CloudService* peer_ = nullptr;
  static inline peers::WorkspaceService* workspace_ = nullptr;
  static inline platform_linux::SecretServiceCredentialStore* credentials_ = nullptr;
  static inline platform::ScopedCredentialStore* use_credentials_ = nullptr;
  static inline pid_t pid_ = -1;
};

TEST_F(WorkspaceView, ListsTheSharedNoteAndOpensIt) {
  ASSERT_TRUE(pump_until([] { return press("Workspace"); }, patience)) << "no Workspace entry in the main window";
  ASSERT_TRUE(pump_until([] { return shows_button("Kickoff with Initech"); }, patience)) << "the shared note is not listed";
  EXPECT_TRUE(requested("/workspaces/5/notes?q=&offset=0"));
  const fs::path listed = home_->path() / "workspace-desktop-notes.png";
  EXPECT_TRUE(drawn_on_screen(windows_of(pid_).at("main"), listed, true, patience));
  keep_screenshot(listed);

  ASSERT_TRUE(press("Kickoff with Initech"));
  ASSERT_TRUE(pump_until([] { return shows_button("Back to shared notes"); }, patience)) << "the note did not open";
  // The note's id went percent-encoded as one path segment.
  EXPECT_TRUE(requested("/workspaces/5/notes/kickoff%201"));
  const fs::path opened = home_->path() / "workspace-desktop-note.png";
  EXPECT_TRUE(drawn_on_screen(windows_of(pid_).at("main"), opened, true, patience));
  keep_screenshot(opened);
}

}  // namespace
}  // namespace tirnel::testing
