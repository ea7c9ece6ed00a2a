// The built tirnel started by a new user (no settings, no session), its main window as the
// screen shows it from the moment it appears: the page's own dark ground, then the
// onboarding, never the toolkit's light grey nor Home before the onboarding covers it.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <atspi/atspi.h>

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
constexpr auto first_run_patience = 60s;

// Where the sidebar lies on Home (its ground #131217) and the onboarding shows its own (#0c0b0f).
constexpr int sidebar_x = 105, sidebar_y = 450;
constexpr std::uint32_t sidebar_ground = 0x131217;

std::optional<std::uint32_t> pixel_of(const std::string& id, int x, int y) {
  GdkWindow* window = gdk_x11_window_foreign_new_for_display(gdk_display_get_default(), std::stoul(id, nullptr, 16));
  if (window == nullptr) return std::nullopt;
  GdkPixbuf* picture = gdk_pixbuf_get_from_window(window, x, y, 1, 1);
  g_object_unref(window);
  if (picture == nullptr) return std::nullopt;
  const guchar* p = gdk_pixbuf_get_pixels(picture);
  const std::uint32_t colour = std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
  g_object_unref(picture);
  return colour;
}

bool light(std::uint32_t colour) { return (colour >> 16 & 0xFF) > 0x80 && (colour >> 8 & 0xFF) > 0x80 && (colour & 0xFF) > 0x80; }

TEST(FirstRun, TheMainWindowShowsNothingButItsGroundBeforeTheOnboarding) {
  ASSERT_TRUE(gdk_init_check(nullptr, nullptr)) << "no display";
  platform_linux::SecretServiceCredentialStore credentials;
  platform::ScopedCredentialStore use_credentials(credentials);
  ASSERT_TRUE(settings::store_credential("session", "")) << "the keyring kept a session";
  TempDir home, runtime;
  fs::permissions(runtime.path(), fs::perms::owner_all, fs::perm_options::replace);
  const TirnelHome where{.home = home.path(), .runtime = runtime.path(), .accessibility = true};
  const pid_t pid = launch_tirnel(TIRNEL_EXECUTABLE, where);
  std::string main;
  ASSERT_TRUE(pump_until(
      [&] {
        const auto windows = windows_of(pid);
        if (windows.count("main") == 1) main = windows.at("main");
        return !main.empty();
      },
      first_run_patience))
      << "no main window; " << report_on(pid, where);

  // Every picture until the onboarding is there; its accessibility tree is read now and then,
  // since reading it takes far longer than a picture.
  int pictures = 0, light_seen = 0, home_seen = 0;
  const auto onboarding_shown = [&] { return shows(pid, named_exactly(ATSPI_ROLE_PUSH_BUTTON, "Get started")); };
  const bool onboarding = pump_until(
      [&] {
        if (const auto colour = pixel_of(main, sidebar_x, sidebar_y)) {
          light_seen += light(*colour);
          home_seen += *colour == sidebar_ground;
        }
        return ++pictures % 50 == 0 && onboarding_shown();
      },
      first_run_patience);
  EXPECT_TRUE(onboarding) << "no onboarding; " << report_on(pid, where);
  const fs::path shown = home.path() / "first-run-main.png";
  EXPECT_TRUE(drawn_on_screen(main, shown, true, first_run_patience));
  keep_screenshot(shown);
  EXPECT_EQ(light_seen, 0) << "of " << pictures << " pictures, the toolkit's light ground";
  EXPECT_EQ(home_seen, 0) << "of " << pictures << " pictures, Home before the onboarding";
  // Covered by the onboarding, Home is not drawn in the end either.
  EXPECT_NE(pixel_of(main, sidebar_x, sidebar_y), sidebar_ground);
  stop_tirnel(pid);
}

}  // namespace
}  // namespace tirnel::testing
