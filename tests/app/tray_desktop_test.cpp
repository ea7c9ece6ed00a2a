// The tray icon of the built program on a desktop whose panel has no StatusNotifier watcher,
// only the older XEmbed notification area: the icon docks there and a left click on it
// brings up the main window; a watcher that appears later takes the icon, and when it goes
// the icon docks again. Tirnel starts signed in from login, so its main window is not open.

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <chrono>
#include <utility>

#include "support/signed_in_tirnel.h"
#include "support/status_notifier_watcher.h"
#include "support/tirnel_process.h"
#include "support/xembed_tray.h"

namespace tirnel::testing {
namespace {

using namespace std::chrono_literals;

// Child processes run in real time; this bound only stops a broken run from hanging.
constexpr auto patience = 20s;

class TrayWithoutWatcher : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
    tray_ = new XEmbedTray;
    tirnel_ = new SignedInTirnel;
    ASSERT_TRUE(tirnel_->start({}, {"--background"}, "pill")) << tirnel_->report();
    ASSERT_EQ(windows_of(tirnel_->pid()).count("main"), 0u) << "a start from login stays in the tray";
  }
  static void TearDownTestSuite() {
    delete std::exchange(tirnel_, nullptr);
    delete std::exchange(tray_, nullptr);
  }

  static bool docked() {
    return pump_until([] { return tray_->icons() == 1; }, patience);
  }

  static inline XEmbedTray* tray_ = nullptr;
  static inline SignedInTirnel* tirnel_ = nullptr;
};

TEST_F(TrayWithoutWatcher, ALeftClickOnTheDockedIconShowsTheMainWindow) {
  ASSERT_TRUE(docked()) << "the icon did not dock in the XEmbed tray";
  tray_->click_icon(1);
  EXPECT_TRUE(pump_until([] { return windows_of(tirnel_->pid()).count("main") == 1; }, patience))
      << tirnel_->report();
}

TEST_F(TrayWithoutWatcher, AWatcherThatComesLaterTakesTheIconAndItDocksAgainWhenTheWatcherGoes) {
  ASSERT_TRUE(docked());
  {
    StatusNotifierWatcher watcher;
    ASSERT_TRUE(pump_until([&] { return watcher.has_item(); }, patience)) << "the item did not register";
    EXPECT_TRUE(pump_until([] { return tray_->icons() == 0; }, patience)) << "the XEmbed icon stayed";
    EXPECT_EQ(watcher.item_property("Title"), "Tirnel");
  }
  EXPECT_TRUE(docked()) << "the icon did not come back to the XEmbed tray";
}

}  // namespace
}  // namespace tirnel::testing
