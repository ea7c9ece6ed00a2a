// The built tirnel's calendar rows in its settings view, used as a person would through the
// accessibility tree of its main window's page: "Connect" for Google opens the sign-in page in
// the session's default browser (the curl browser, registered in the child's own home), the
// local OAuth peer signs the account in, and the row then names the account, in English and
// in German. The connection is read back from the session's keyring (where the sign-in to
// Tirnel itself lies too); no file of the home holds its refresh token.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>

#include <atspi/atspi.h>
#include <nlohmann/json.hpp>

#include "calendar/connections.h"
#include "peers/oauth_service.h"
#include "settings/credentials.h"
#include "support/atspi_search.h"
#include "support/default_browser.h"
#include "support/drop_down.h"
#include "support/signed_in_tirnel.h"
#include "support/window_picture.h"

namespace tirnel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Child processes run in real time; these bounds only stop a broken run from hanging.
constexpr auto settings_patience = 30s;
// A closed select picks the option whose label starts with the typed letter.
constexpr std::uint16_t vk_d = 0x44;

class CalendarRows : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(gdk_init_check(nullptr, nullptr)) << "no display";
    browser_folder_ = new TempDir;
    tirnel_ = new SignedInTirnel;
    browser().install(tirnel_->home() / ".local" / "share", tirnel_->home() / ".config");
    oauth_ = new peers::OAuthService(tirnel_->peer());
    ASSERT_TRUE(calendar::disconnect("google")) << "the keyring kept an earlier connection";
    // Signed in, so that the settings are not covered by the onboarding.
    ASSERT_TRUE(tirnel_->start({"TIRNEL_GOOGLE_CLIENT_ID=desktop-client.apps",
                                "TIRNEL_GOOGLE_AUTH_URL=" + oauth_->auth_url("google"),
                                "TIRNEL_GOOGLE_TOKEN_URL=" + oauth_->token_url("google"),
                                "TIRNEL_GOOGLE_API_BASE=" + oauth_->api_base()}))
        << "no main window";
    pid_ = tirnel_->pid();
    ASSERT_TRUE(pump_until([] { return press("Settings"); }, settings_patience))
        << "no Settings entry in the main window; " << tirnel_->report();
  }
  static void TearDownTestSuite() {
    tirnel_->stop();
    (void)calendar::disconnect("google");
    delete tirnel_;
    delete oauth_;
    delete browser_folder_;
  }

  static DefaultBrowser browser() { return DefaultBrowser{browser_folder_->path()}; }
  static bool press(const std::string& name) { return press_button(pid_, name); }

  static bool shows_text(const std::string& needle) {
    AtspiAccessible* found = find_in_program(pid_, [&](AtspiAccessible* element) {
      AtspiText* text = atspi_accessible_get_text_iface(element);
      if (text == nullptr) return false;
      gchar* content = atspi_text_get_text(text, 0, -1, nullptr);
      g_object_unref(text);
      const bool has = content != nullptr && std::strstr(content, needle.c_str()) != nullptr;
      g_free(content);
      return has;
    });
    if (found != nullptr) g_object_unref(found);
    return found != nullptr;
  }

  // Whether the element lies whole inside the main window on the screen.
  static bool in_main_window(AtspiAccessible* element) {
    AtspiRect* where = atspi_component_get_extents(ATSPI_COMPONENT(element), ATSPI_COORD_TYPE_SCREEN, nullptr);
    if (where == nullptr) return false;
    GdkWindow* window = gdk_x11_window_foreign_new_for_display(
        gdk_display_get_default(), std::stoul(windows_of(pid_).at("main"), nullptr, 16));
    bool inside = false;
    if (window != nullptr) {
      int x = 0, y = 0;
      gdk_window_get_origin(window, &x, &y);
      inside = where->height > 0 && where->y >= y && where->y + where->height <= y + gdk_window_get_height(window);
      g_object_unref(window);
    }
    g_free(where);
    return inside;
  }

  // Focuses the button, which scrolls its row into the window, and keeps a picture of it. The
  // page may still replace the button with a fresh one: the focus is asked for until the
  // button that holds it lies in the window.
  static void picture_row_of(const std::string& button, const std::string& png) {
    ASSERT_TRUE(pump_until([&] {
      AtspiAccessible* found = find_named(pid_, ATSPI_ROLE_PUSH_BUTTON, button);
      if (found == nullptr) return false;
      AtspiStateSet* states = atspi_accessible_get_state_set(found);
      const bool ready = atspi_state_set_contains(states, ATSPI_STATE_FOCUSED) && in_main_window(found);
      g_object_unref(states);
      if (!ready) atspi_component_grab_focus(ATSPI_COMPONENT(found), nullptr);
      g_object_unref(found);
      return ready;
    }, settings_patience)) << "the " << button << " button did not come into the window";
    const fs::path picture = tirnel_->home() / png;
    EXPECT_TRUE(drawn_on_screen(windows_of(pid_).at("main"), picture, true, settings_patience));
    keep_screenshot(picture);
  }

  static inline TempDir* browser_folder_ = nullptr;
  static inline SignedInTirnel* tirnel_ = nullptr;
  static inline peers::OAuthService* oauth_ = nullptr;
  static inline pid_t pid_ = -1;
};

TEST_F(CalendarRows, ConnectingGoogleNamesTheAccountAndKeepsTheTokenInTheKeyring) {
  // Only Google has settings in this run: the other rows stay hidden.
  ASSERT_TRUE(pump_until([] { return shows_text("Start notes from your meetings"); }, settings_patience))
      << "no Google row";
  EXPECT_FALSE(shows_text("Microsoft 365, Outlook.com and Teams meetings"));
  EXPECT_FALSE(shows_text("With an app-specific password from your Apple Account"));

  ASSERT_TRUE(press("Connect"));
  ASSERT_TRUE(pump_until([] { return fs::exists(browser().page()); }, settings_patience)) << browser().errors();
  EXPECT_NE(read_file(browser().page()).find("You're connected."), std::string::npos) << read_file(browser().page());
  ASSERT_TRUE(pump_until([] { return shows_text("Connected as dana@example.com"); }, settings_patience))
      << "the row does not name the account";
  picture_row_of("Disconnect", "settings-calendars-en.png");

  const nlohmann::json stored =
      nlohmann::json::parse(settings::read_credential("calendar:google").value_or("null"));
  ASSERT_TRUE(stored.is_object()) << "nothing in the keyring";
  const std::string refresh_token = stored.value("refresh_token", "");
  ASSERT_FALSE(refresh_token.empty()) << stored.dump();
  EXPECT_FALSE(some_file_contains(tirnel_->home(), refresh_token));
  EXPECT_FALSE(some_file_contains(browser_folder_->path(), refresh_token));
  // Nor does any file hold the access token the peer handed out with it.
  EXPECT_FALSE(some_file_contains(tirnel_->home(), "access-1"));
  EXPECT_NE(read_file(tirnel_->data_folder() / "tirnel.log").find("calendar: google connected"),
            std::string::npos);

  // In German: the app language picked in the settings reloads the page in it.
  ASSERT_TRUE(press_key_in_drop_down(pid_, "App language", vk_d, settings_patience));
  ASSERT_TRUE(pump_until([] { return press("Einstellungen"); }, settings_patience)) << "the page did not come back in German";
  ASSERT_TRUE(pump_until([] { return shows_text("Verbunden als dana@example.com"); }, settings_patience))
      << "the German row does not name the account";
  picture_row_of("Trennen", "settings-calendars-de.png");
}

}  // namespace
}  // namespace tirnel::testing
