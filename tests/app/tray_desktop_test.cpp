// The tray icon of the built program on a desktop whose panel has no StatusNotifier watcher,
// only the older XEmbed notification area: the icon docks there, a right click opens its
// menu and a left click brings up the main window; a watcher that appears later takes the
// icon, and when it goes the icon docks again. Tirnel starts signed in from login, so its
// main window is not open at first.

#include <gtest/gtest.h>

#include <atspi/atspi.h>
#include <gtk/gtk.h>

#include <chrono>
#include <string>
#include <utility>

#include "support/atspi_search.h"
#include "support/signed_in_tirnel.h"
#include "support/status_notifier_watcher.h"
#include "support/tirnel_process.h"
#include "support/window_state.h"
#include "support/xembed_tray.h"

namespace tirnel::testing {
namespace {

using namespace std::chrono_literals;

// Child processes run in real time; this bound only stops a broken run from hanging.
constexpr auto tray_patience = 20s;

class TrayWithoutWatcher : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
    tray_ = new XEmbedTray;
    tirnel_ = new SignedInTirnel;
    ASSERT_TRUE(tirnel_->start({}, {"--background"}, "pill")) << tirnel_->report();
  }
  static void TearDownTestSuite() {
    delete std::exchange(tirnel_, nullptr);
    delete std::exchange(tray_, nullptr);
  }

  static bool docked() {
    return pump_until([] { return tray_->icons() == 1; }, tray_patience);
  }
  static std::size_t main_windows() { return windows_of(tirnel_->pid()).count("main"); }

  // A menu entry named `name` that is on screen now.
  static AccessibleTest shown_entry(const std::string& name) {
    return [name](AtspiAccessible* element) {
      if (!named_exactly(ATSPI_ROLE_MENU_ITEM, name)(element)) return false;
      AtspiStateSet* states = atspi_accessible_get_state_set(element);
      const bool showing = atspi_state_set_contains(states, ATSPI_STATE_SHOWING);
      g_object_unref(states);
      return showing;
    };
  }

  static inline XEmbedTray* tray_ = nullptr;
  static inline SignedInTirnel* tirnel_ = nullptr;
};

TEST_F(TrayWithoutWatcher, ARightClickOpensTheMenuWhoseOpenTirnelShowsTheMainWindow) {
  ASSERT_TRUE(docked()) << "the icon did not dock in the XEmbed tray";
  ASSERT_EQ(main_windows(), 0u) << "a start from login stays in the tray";
  tray_->click_icon(3);
  ASSERT_TRUE(pump_until([] { return shows(tirnel_->pid(), shown_entry("Open Tirnel")); }, tray_patience))
      << tirnel_->report();
  EXPECT_TRUE(shows(tirnel_->pid(), shown_entry("Quit Tirnel")));
  EXPECT_EQ(main_windows(), 0u) << "the right click showed the main window";
  ASSERT_TRUE(act_on(tirnel_->pid(), shown_entry("Open Tirnel")));
  EXPECT_TRUE(pump_until([] { return main_windows() == 1; }, tray_patience)) << tirnel_->report();
}

TEST_F(TrayWithoutWatcher, ALeftClickOnTheDockedIconShowsAndFocusesTheClosedMainWindow) {
  ASSERT_TRUE(docked());
  if (main_windows() == 1) {
    ask_to_close(windows_of(tirnel_->pid()).at("main"));
    ASSERT_TRUE(pump_until([] { return main_windows() == 0; }, tray_patience));
  }
  tray_->click_icon(1);
  ASSERT_TRUE(pump_until([] { return main_windows() == 1; }, tray_patience)) << tirnel_->report();
  const std::string main = windows_of(tirnel_->pid()).at("main");
  EXPECT_TRUE(pump_until([&] { return is_viewable(main) && active_window() == main; }, tray_patience))
      << "the main window " << main << " was not shown with the focus; the focus is on " << active_window();
}

TEST_F(TrayWithoutWatcher, AWatcherThatComesLaterTakesTheIconAndItDocksAgainWhenTheWatcherGoes) {
  ASSERT_TRUE(docked());
  {
    StatusNotifierWatcher watcher;
    ASSERT_TRUE(pump_until([&] { return watcher.has_item(); }, tray_patience)) << "the item did not register";
    EXPECT_TRUE(pump_until([] { return tray_->icons() == 0; }, tray_patience)) << "the XEmbed icon stayed";
    EXPECT_EQ(watcher.item_property("Title"), "Tirnel");
  }
  EXPECT_TRUE(docked()) << "the icon did not come back to the XEmbed tray";
}

}  // namespace
}  // namespace tirnel::testing
