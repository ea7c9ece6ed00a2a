// Meeting offers in the built program on a desktop: a program named like a call app records
// from the session's microphone through the sound server, the pill offers notes for it and
// withdraws the offer when the recording ends, and taking the offer brings up the main
// window. Tirnel starts signed in, from login, so that its main window is not open.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>

#include <atspi/atspi.h>

#include "platform_linux/secret_service_credential_store.h"
#include "settings/credentials.h"
#include "support/atspi_search.h"
#include "support/call_app.h"
#include "support/pill_text.h"
#include "support/status_notifier_watcher.h"
#include "support/temp_dir.h"
#include "support/tirnel_process.h"

namespace tirnel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Child processes run in real time; this bound only stops a broken run from hanging.
constexpr auto offer_patience = 20s;
// Detection looks once a second; the offer is to be on the pill within this.
constexpr auto offer_delay = 3s;
// Withdrawn 10 seconds after the app was last seen recording.
constexpr auto withdrawal_delay = 10s;

class MeetingOffers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home_ = new TempDir;
    runtime_ = new TempDir;
    fs::permissions(runtime_->path(), fs::perms::owner_all, fs::perm_options::replace);
    const TirnelHome where{home_->path(), runtime_->path(), "", true};
    fs::create_directories(where.data_folder());
    std::ofstream(where.data_folder() / "settings.json") << R"({"onboarded": true})";
    credentials_ = new platform_linux::SecretServiceCredentialStore;
    use_credentials_ = new platform::ScopedCredentialStore(*credentials_);
    ASSERT_TRUE(settings::store_credential("session", "desktop-session")) << "the keyring took no session";
    pid_ = launch_tirnel(TIRNEL_EXECUTABLE, where, {"--background"});
    ASSERT_TRUE(pump_until([] { return windows_of(pid_).count("pill") == 1; }, offer_patience)) << "no pill appeared";
    ASSERT_EQ(windows_of(pid_).count("main"), 0u) << "a start from login stays in the tray";
  }
  static void TearDownTestSuite() {
    if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    (void)settings::store_credential("session", "");
    delete std::exchange(use_credentials_, nullptr);
    delete std::exchange(credentials_, nullptr);
    delete std::exchange(runtime_, nullptr);
    delete std::exchange(home_, nullptr);
  }

  static bool pill_shows(const std::string& text, std::chrono::milliseconds within) {
    return pump_until([&] { return pill_text(pid_).find(text) != std::string::npos; }, within);
  }

  static inline TempDir* home_ = nullptr;
  static inline TempDir* runtime_ = nullptr;
  static inline platform_linux::SecretServiceCredentialStore* credentials_ = nullptr;
  static inline platform::ScopedCredentialStore* use_credentials_ = nullptr;
  static inline pid_t pid_ = -1;
  TempDir programs_;
};

TEST_F(MeetingOffers, ACallAppRecordingIsOfferedAndTheOfferWithdrawnWhenItStops) {
  auto zoom = call_app(programs_.path(), "zoom");
  ASSERT_TRUE(zoom->ready());
  ASSERT_TRUE(zoom->command("record", "recording"));
  EXPECT_TRUE(pill_shows("On Zoom", offer_delay)) << pill_text(pid_);
  ASSERT_TRUE(zoom->command("stop", "stopped"));
  EXPECT_TRUE(pump_until([] { return pill_text(pid_).find("On Zoom") == std::string::npos; },
                         withdrawal_delay + offer_patience))
      << pill_text(pid_);
}

TEST_F(MeetingOffers, TakingTheOfferBringsUpTheMainWindow) {
  auto slack = call_app(programs_.path(), "slack");
  ASSERT_TRUE(slack->ready());
  ASSERT_TRUE(slack->command("record", "recording"));
  ASSERT_TRUE(pill_shows("On Slack", offer_patience)) << pill_text(pid_);
  ASSERT_TRUE(pump_until([] { return press_button(pid_, "Take notes"); }, offer_patience));
  EXPECT_TRUE(pump_until([] { return windows_of(pid_).count("main") == 1; }, offer_patience));
  EXPECT_FALSE(pill_shows("On Slack", 0ms)) << "the taken offer left the pill";
}

}  // namespace
}  // namespace tirnel::testing
