// The built executable on a desktop: its pill as the window manager reports it and as its
// page draws what the pipeline sends, its main window on screen with Home drawn from the
// usage in its data folder, the logo as the windows' icon, and its tray icon as a panel sees
// it, through a StatusNotifier watcher of the test's own. One tirnel for the group, started
// with a home and runtime folder of its own; the last case quits it from the tray.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/credentials.h"
#include "platform/linux/secret_service_credential_store.h"
#include "settings/credentials.h"
#include "support/command_output.h"
#include "support/status_notifier_watcher.h"
#include "support/temp_dir.h"
#include "support/tirnel_process.h"

// Last: the X11 headers define names (Status, None) that other headers use.
#include <gdk/gdk.h>
#include <gdk/gdkx.h>

namespace tirnel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Child processes run in real time; these bounds only stop a broken run from hanging.
constexpr auto patience = 20s;

class Tirnel : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(gdk_init_check(nullptr, nullptr)) << "no display";
    home_ = new TempDir;
    runtime_ = new TempDir;
    fs::permissions(runtime_->path(), fs::perms::owner_all, fs::perm_options::replace);
    seed_usage();
    // The developer switches drive the pill below; they are taken only with this setting on.
    // Set up and signed in, so that the main window opens on Home rather than on the first run.
    std::ofstream(home_->path() / ".local/share/app.tirnel.desktop/settings.json")
        << R"({"onboarded": true, "developer_switches": true})";
    ASSERT_TRUE(store_session("desktop-test-session"));
    watcher_ = new StatusNotifierWatcher;
    ASSERT_TRUE(pump_until([] { return watcher_->owned(); }, patience)) << "the watcher got no bus name";
    pid_ = start();
    ASSERT_TRUE(pump_until([] { return watcher_->has_item(); }, patience)) << "no tray icon registered";
    ASSERT_TRUE(pump_until([] { return windows_of(pid_).size() == 2; }, patience)) << "the windows did not appear";
    windows_ = windows_of(pid_);
  }
  static void TearDownTestSuite() {
    if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    delete watcher_;
    delete runtime_;
    delete home_;
    (void)store_session("");
  }

  // The session in the desktop session's keyring, where tirnel reads it; empty removes it.
  static runtime::Result<void> store_session(std::string_view token) {
    platform::SecretServiceCredentialStore keyring;
    platform::ScopedCredentialStore installed(keyring);
    return settings::store_credential("session", token);
  }

  static pid_t start() { return launch({}); }

  // Words dictated today and yesterday, which Home draws as bars of the week chart.
  static void seed_usage() {
    const std::time_t now = std::time(nullptr);
    const auto local_date = [](std::time_t at) {
      std::tm parts{};
      localtime_r(&at, &parts);
      char text[16];
      std::strftime(text, sizeof text, "%Y-%m-%d", &parts);
      return std::string(text);
    };
    const fs::path data = home_->path() / ".local" / "share" / "app.tirnel.desktop";
    fs::create_directories(data);
    std::ofstream usage(data / "usage.json");
    usage << R"({"dictations": 40, "words": 2400, "audio_seconds": 900, "daily": {")" << local_date(now - 86400)
          << R"(": {"words": 1200}, ")" << local_date(now) << R"(": {"words": 1200}}})";
  }

  // A later launch hands its arguments to the running instance and ends.
  static int launch_again(const std::vector<std::string>& args) {
    const pid_t pid = launch(args);
    int status = -1;
    if (!pump_until([&] { return waitpid(pid, &status, WNOHANG) == pid; }, patience)) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    return status;
  }

  static pid_t launch(std::vector<std::string> args) {
    return start_tirnel({TIRNEL_EXECUTABLE, home_->path(), runtime_->path()}, std::move(args));
  }

  static std::string properties(const std::string& role, const std::string& names) {
    return command_output("xprop -id " + windows_.at(role) + " " + names);
  }

  static inline TempDir* home_ = nullptr;
  static inline TempDir* runtime_ = nullptr;
  static inline StatusNotifierWatcher* watcher_ = nullptr;
  static inline pid_t pid_ = -1;
  static inline std::map<std::string, std::string> windows_;
};

TEST_F(Tirnel, ThePillIsAnUndecoratedOverlayOutOfTheTaskbarThatTakesNoFocus) {
  const std::string state = properties("pill", "_NET_WM_STATE");
  EXPECT_NE(state.find("_NET_WM_STATE_ABOVE"), std::string::npos) << state;
  EXPECT_NE(state.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << state;
  // Motif hints: flags "decorations given", then no decorations.
  EXPECT_NE(properties("pill", "_MOTIF_WM_HINTS").find("= 0x2, 0x0,"), std::string::npos);
  EXPECT_NE(properties("pill", "WM_HINTS").find("accepts input or input focus: False"), std::string::npos);
  const std::string main_state = properties("main", "_NET_WM_STATE");
  EXPECT_EQ(main_state.find("_NET_WM_STATE_ABOVE"), std::string::npos) << main_state;
  EXPECT_EQ(main_state.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << main_state;
}

TEST_F(Tirnel, WindowsKeepTheSizesOfTheirEntries) {
  const std::string main_hints = properties("main", "WM_NORMAL_HINTS _GTK_THEME_VARIANT");
  EXPECT_NE(main_hints.find("program specified minimum size: 780 by 540"), std::string::npos) << main_hints;
  EXPECT_EQ(main_hints.find("maximum size"), std::string::npos) << main_hints;
  EXPECT_NE(main_hints.find("_GTK_THEME_VARIANT(UTF8_STRING) = \"dark\""), std::string::npos) << main_hints;
  const std::string main_geometry = command_output("xwininfo -id " + windows_.at("main"));
  EXPECT_NE(main_geometry.find("Width: 940\n"), std::string::npos) << main_geometry;
  EXPECT_NE(main_geometry.find("Height: 660\n"), std::string::npos) << main_geometry;
  // The pill cannot be resized.
  const std::string pill_hints = properties("pill", "WM_NORMAL_HINTS");
  EXPECT_NE(pill_hints.find("minimum size: 640 by 120"), std::string::npos) << pill_hints;
  EXPECT_NE(pill_hints.find("maximum size: 640 by 120"), std::string::npos) << pill_hints;
}

TEST_F(Tirnel, ThePillSitsAtTheBottomCentreOfTheScreen) {
  // A 1280 x 800 screen without panels; the pill is 640 x 120 and 24 pixels above the edge.
  // The pill is shown before it is placed, and the window manager sizes and moves it in its
  // own time: the place counts once the manager has carried out both.
  const std::vector<std::string> placed{"Absolute upper-left X:  320\n", "Absolute upper-left Y:  656\n",
                                        "Width: 640\n", "Height: 120\n"};
  std::string geometry;
  const bool settled = pump_until(
      [&] {
        geometry = command_output("xwininfo -id " + windows_.at("pill"));
        return std::all_of(placed.begin(), placed.end(),
                           [&](const std::string& line) { return geometry.find(line) != std::string::npos; });
      },
      patience);
  EXPECT_TRUE(settled) << geometry;
}

TEST_F(Tirnel, TheTrayMenuOffersOpenAndQuit) {
  EXPECT_EQ(watcher_->item_property("Title"), "Tirnel");
  std::vector<std::string> labels;
  for (const TrayMenuEntry& entry : watcher_->menu()) labels.push_back(entry.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"Open Tirnel", "Quit Tirnel"}));
}

// Distinct colours of the window's picture as the X server holds it, saved as `png`: of its
// top half unless `whole` (the pill may cover part of the main window's bottom). The page
// is drawn when more than one shows.
std::set<std::uint32_t> colours_on_screen(const std::string& id, const fs::path& png, bool whole = false) {
  GdkDisplay* display = gdk_display_get_default();
  GdkWindow* window = gdk_x11_window_foreign_new_for_display(display, std::stoul(id, nullptr, 16));
  if (window == nullptr) return {};
  const int height = gdk_window_get_height(window);
  GdkPixbuf* picture =
      gdk_pixbuf_get_from_window(window, 0, 0, gdk_window_get_width(window), whole ? height : height / 2);
  g_object_unref(window);
  if (picture == nullptr) return {};
  std::set<std::uint32_t> colours;
  const int stride = gdk_pixbuf_get_rowstride(picture);
  const int channels = gdk_pixbuf_get_n_channels(picture);
  const guchar* pixels = gdk_pixbuf_get_pixels(picture);
  for (int y = 0; y < gdk_pixbuf_get_height(picture); ++y) {
    for (int x = 0; x < gdk_pixbuf_get_width(picture); ++x) {
      const guchar* p = pixels + y * stride + x * channels;
      colours.insert(std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2]);
    }
  }
  gdk_pixbuf_save(picture, png.c_str(), "png", nullptr, nullptr);
  g_object_unref(picture);
  return colours;
}

// For a look at what a window showed.
void keep_screenshot(const fs::path& png) {
  if (const char* keep = std::getenv("TIRNEL_SCREENSHOTS")) {
    fs::copy_file(png, fs::path(keep) / png.filename(), fs::copy_options::overwrite_existing);
  }
}

// What the window manager sends when the user clicks a window's close button.
void ask_to_close(const std::string& id) {
  Display* x = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = std::stoul(id, nullptr, 16);
  event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(x, event.xclient.window, False, NoEventMask, &event);
  XFlush(x);
}

TEST_F(Tirnel, WindowsCarryTheLogoAsTheirIcon) {
  for (const std::string role : {"main", "pill"}) {
    const std::string icon = properties(role, "_NET_WM_ICON");
    EXPECT_NE(icon.find("Icon (32 x 32)"), std::string::npos) << role << ": " << icon.substr(0, 200);
  }
}

// The chart's bars are drawn in one colour that nothing else on Home uses: they show only
// when the page rendered the usage that the real get_state read from the data folder.
TEST_F(Tirnel, TheMainWindowShowsHomeWithTheStoredUsage) {
  constexpr std::uint32_t bar_colour = 0xa766ff;
  const fs::path png = home_->path() / "main-home.png";
  EXPECT_TRUE(pump_until([&] { return colours_on_screen(windows_.at("main"), png).count(bar_colour) == 1; }, patience))
      << "Home drew no bars of the week chart; its picture: " << png;
  keep_screenshot(png);
}

TEST_F(Tirnel, OpenTirnelShowsTheMainWindowAgainAfterTheUserClosedIt) {
  ask_to_close(windows_.at("main"));
  ASSERT_TRUE(pump_until([] { return windows_of(pid_).count("main") == 0; }, patience));
  const auto menu = watcher_->menu();
  ASSERT_EQ(menu.size(), 2u);
  watcher_->click(menu[0].id);
  ASSERT_TRUE(pump_until([] { return windows_of(pid_).count("main") == 1; }, patience));
  windows_ = windows_of(pid_);
  const auto viewable = [] {
    return command_output("xwininfo -id " + windows_.at("main")).find("IsViewable") != std::string::npos;
  };
  ASSERT_TRUE(pump_until(viewable, patience));
  const fs::path png = home_->path() / "main-window.png";
  EXPECT_TRUE(pump_until([&] { return colours_on_screen(windows_.at("main"), png).size() > 1; }, patience))
      << "the main window stayed blank; its picture: " << png;
  keep_screenshot(png);
}

// A later launch's "--task" runs a screen task, which ends in the pill: with no cloud
// service to ask, the pill that drew nothing while idle draws the task's error.
TEST_F(Tirnel, ThePillPageDrawsWhatATaskSends) {
  const std::string& pill = windows_.at("pill");
  const fs::path idle_png = home_->path() / "pill-idle.png";
  ASSERT_TRUE(pump_until([&] { return colours_on_screen(pill, idle_png, true).size() == 1; }, patience))
      << "the idle pill is not blank: " << idle_png;

  ASSERT_EQ(launch_again({"--task", "open the notes"}), 0);
  const fs::path error_png = home_->path() / "pill-error.png";
  std::set<std::uint32_t> shown;
  EXPECT_TRUE(pump_until([&] { return (shown = colours_on_screen(pill, error_png, true)).size() > 20; }, patience))
      << "the pill shows nothing for the task's end: " << error_png;
  keep_screenshot(error_png);
}

TEST_F(Tirnel, QuitTirnelEndsTheProcessWithCodeZero) {
  const auto menu = watcher_->menu();
  ASSERT_EQ(menu.size(), 2u);
  watcher_->click(menu[1].id);
  int status = -1;
  ASSERT_TRUE(pump_until([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, patience));
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace tirnel::testing
