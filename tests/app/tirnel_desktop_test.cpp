// The built executable on a desktop: its pill as the window manager reports it and as its
// page shows what the pipeline sends, its main window on screen with Home drawn from the
// usage in its data folder, the logo as the windows' icon, its tray icon as a panel sees it
// (through a StatusNotifier watcher of the test's own), and whole dictations: the user's
// chord on the keyboard, speech into the microphone feed, the local cloud peer answering and
// the text pasted into a test program's entry, or into a program inside a real terminal. One
// tirnel for the group, started with a home and runtime folder of its own and signed in
// through the keyring; the last case quits it from the tray.

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <atspi/atspi.h>
#include <nlohmann/json.hpp>

#include "local/models.h"
#include "local/tiny_model.h"
#include "paste/keys.h"
#include "peers/cloud_service.h"
#include "platform_linux/secret_service_credential_store.h"
#include "platform_linux/x11_window_manager.h"
#include "platform_linux/xtest_injection.h"
#include "settings/credentials.h"
#include "support/atspi_search.h"
#include "support/command_output.h"
#include "support/entry_window.h"
#include "support/held_back.h"
#include "support/pill_text.h"
#include "support/status_notifier_watcher.h"
#include "support/temp_dir.h"
#include "support/terminal_window.h"
#include "support/tirnel_process.h"

// Last: the X11 headers define names (Status, None) that other headers use.
#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>

#include "support/bounding_shape.h"
#include "support/busy_processors.h"
#include "support/clipboard_manager.h"
#include "support/shaped_window_frames.h"
#include "support/slow_clipboard_owner.h"
#include "support/user_keyboard.h"
#include "support/window_picture.h"
#include "support/window_state.h"

namespace tirnel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::EntryWindow;
using testing::Keyboard;
using testing::TerminalWindow;
using testing::TirnelHome;
using testing::launch_tirnel;
using testing::windows_of;
using testing::speak_into_microphone;
using testing::speech_file;

// Child processes run in real time; these bounds only stop a broken run from hanging.
constexpr auto window_patience = 20s;

class Tirnel : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(gdk_init_check(nullptr, nullptr)) << "no display";
    home_ = new TempDir;
    runtime_ = new TempDir;
    fs::permissions(runtime_->path(), fs::perms::owner_all, fs::perm_options::replace);
    seed_usage();
    // Set up and signed in, so that the main window opens on Home rather than on the first run.
    std::ofstream(data_folder() / "settings.json") << R"({"onboarded": true})";
    if (prepare_data_folder_) prepare_data_folder_();
    peer_ = new peers::CloudService;
    credentials_ = new platform_linux::SecretServiceCredentialStore;
    use_credentials_ = new platform::ScopedCredentialStore(*credentials_);
    ASSERT_TRUE(settings::store_credential("session", "desktop-session")) << "the keyring took no session";
    watcher_ = new StatusNotifierWatcher;
    ASSERT_TRUE(pump_until([] { return watcher_->owned(); }, window_patience)) << "the watcher got no bus name";
    pid_ = start();
    ASSERT_TRUE(pump_until([] { return watcher_->has_item(); }, window_patience)) << "no tray icon registered";
    ASSERT_TRUE(pump_until([] { return windows_of(pid_).size() == 2; }, window_patience)) << "the windows did not appear";
    windows_ = windows_of(pid_);
  }
  static void TearDownTestSuite() {
    if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0) {
      // Asked to end as a logout asks, so that it gives back what it holds of the desktop (the
      // speakers a recording muted, borrowed keys) before the next group's tirnel starts.
      kill(pid_, SIGTERM);
      if (!pump_until([] { return waitpid(pid_, nullptr, WNOHANG) == pid_; }, window_patience)) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
      }
    }
    // Each group that derives from this one starts a tirnel of its own.
    delete std::exchange(entry_, nullptr);
    delete std::exchange(keyboard_, nullptr);
    (void)settings::store_credential("session", "");
    delete std::exchange(use_credentials_, nullptr);
    delete std::exchange(credentials_, nullptr);
    delete std::exchange(peer_, nullptr);
    delete std::exchange(watcher_, nullptr);
    delete std::exchange(runtime_, nullptr);
    delete std::exchange(home_, nullptr);
  }

  static pid_t start() { return launch({}); }

  static fs::path data_folder() { return TirnelHome{home_->path()}.data_folder(); }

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
    fs::create_directories(data_folder());
    std::ofstream usage(data_folder() / "usage.json");
    usage << R"({"dictations": 40, "words": 2400, "audio_seconds": 900, "daily": {")" << local_date(now - 86400)
          << R"(": {"words": 1200}, ")" << local_date(now) << R"(": {"words": 1200}}})";
  }

  static pid_t launch(std::vector<std::string> args) {
    return launch_tirnel(TIRNEL_EXECUTABLE,
                         {.home = home_->path(), .runtime = runtime_->path(), .api_base = peer_->base_address(),
                          .accessibility = true},
                         std::move(args));
  }

  static std::string properties(const std::string& role, const std::string& names) {
    return command_output("xprop -id " + windows_.at(role) + " " + names);
  }

  static inline TempDir* home_ = nullptr;
  static inline TempDir* runtime_ = nullptr;
  // What a derived group puts into the data folder before its tirnel starts.
  static inline std::function<void()> prepare_data_folder_;
  static inline StatusNotifierWatcher* watcher_ = nullptr;
  static inline peers::CloudService* peer_ = nullptr;
  static inline platform_linux::SecretServiceCredentialStore* credentials_ = nullptr;
  static inline platform::ScopedCredentialStore* use_credentials_ = nullptr;
  static inline EntryWindow* entry_ = nullptr;
  static inline Keyboard* keyboard_ = nullptr;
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
      window_patience);
  EXPECT_TRUE(settled) << geometry;
}

TEST_F(Tirnel, TheTrayMenuOffersOpenAndQuit) {
  EXPECT_EQ(watcher_->item_property("Title"), "Tirnel");
  std::vector<std::string> labels;
  for (const TrayMenuEntry& entry : watcher_->menu()) labels.push_back(entry.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"Open Tirnel", "Quit Tirnel"}));
}

// The whole screen as the user sees it, saved as `png`.
void screenshot_of_screen(const fs::path& png) {
  GdkWindow* root = gdk_get_default_root_window();
  GdkPixbuf* picture = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
  if (picture == nullptr) return;
  gdk_pixbuf_save(picture, png.c_str(), "png", nullptr, nullptr);
  g_object_unref(picture);
}

Display* x_display() { return gdk_x11_display_get_xdisplay(gdk_display_get_default()); }

WindowShape bounding_shape(const std::string& id) {
  return testing::bounding_shape(x_display(), std::stoul(id, nullptr, 16));
}

// The top-level window (the window manager's frame) that the X server sends a click at
// (`x`, `y`) of window `id` to: the pointer is moved there first.
unsigned long top_level_taking_click_at(const std::string& id, int x, int y) {
  Display* display = x_display();
  const Window root = DefaultRootWindow(display);
  int at_x = 0, at_y = 0;
  Window child = 0;
  XTranslateCoordinates(display, std::stoul(id, nullptr, 16), root, x, y, &at_x, &at_y, &child);
  XTestFakeMotionEvent(display, -1, at_x, at_y, CurrentTime);
  XSync(display, False);
  Window pointer_root = 0, top_level = 0;
  int root_x = 0, root_y = 0, window_x = 0, window_y = 0;
  unsigned int buttons = 0;
  XQueryPointer(display, root, &pointer_root, &top_level, &root_x, &root_y, &window_x, &window_y, &buttons);
  return top_level;
}

// The top-level window that holds window `id`: its window manager's frame.
unsigned long top_level_of(const std::string& id) {
  Display* display = x_display();
  Window window = std::stoul(id, nullptr, 16), root = 0, parent = 0;
  for (;;) {
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) return 0;
    if (children != nullptr) XFree(children);
    if (parent == root) return window;
    window = parent;
  }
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
  EXPECT_TRUE(pump_until([&] { return colours_on_screen(windows_.at("main"), png).count(bar_colour) == 1; }, window_patience))
      << "Home drew no bars of the week chart; its picture: " << png;
  keep_screenshot(png);
}

TEST_F(Tirnel, OpenTirnelShowsTheMainWindowAgainAfterTheUserClosedIt) {
  ask_to_close(windows_.at("main"));
  ASSERT_TRUE(pump_until([] { return windows_of(pid_).count("main") == 0; }, window_patience));
  const auto menu = watcher_->menu();
  ASSERT_EQ(menu.size(), 2u);
  watcher_->click(menu[0].id);
  ASSERT_TRUE(pump_until([] { return windows_of(pid_).count("main") == 1; }, window_patience));
  windows_ = windows_of(pid_);
  ASSERT_TRUE(pump_until([] { return is_viewable(windows_.at("main")); }, window_patience));
  const fs::path png = home_->path() / "main-window.png";
  EXPECT_TRUE(pump_until([&] { return colours_on_screen(windows_.at("main"), png).size() > 1; }, window_patience))
      << "the main window stayed blank; its picture: " << png;
  keep_screenshot(png);
}

// What a panel does on a left click: the main window comes back and takes the focus, both
// after the user closed it and after they minimised it.
TEST_F(Tirnel, ALeftClickOnTheTrayIconShowsAndFocusesTheMainWindow) {
  ask_to_close(windows_.at("main"));
  ASSERT_TRUE(pump_until([] { return windows_of(pid_).count("main") == 0; }, window_patience));
  watcher_->activate();
  ASSERT_TRUE(pump_until([] { return windows_of(pid_).count("main") == 1; }, window_patience)) << "no main window came";
  windows_ = windows_of(pid_);
  const std::string main = windows_.at("main");
  EXPECT_TRUE(pump_until([&] { return is_viewable(main) && active_window() == main; }, window_patience))
      << "the main window " << main << " was not shown with the focus; the focus is on " << active_window();

  minimise(main);
  ASSERT_TRUE(pump_until([&] { return !is_viewable(main); }, window_patience)) << "the main window was not minimised";
  watcher_->activate();
  EXPECT_TRUE(pump_until([&] { return is_viewable(main) && active_window() == main; }, window_patience))
      << "the minimised main window " << main << " was not shown with the focus";
}

// The root mean square of the 16-bit samples the peer received over the socket.
double received_level(const std::vector<peers::ListenFrame>& frames, std::size_t from) {
  double sum = 0;
  std::size_t count = 0;
  for (std::size_t i = from; i < frames.size(); ++i) {
    if (frames[i].kind != peers::ListenFrame::Kind::Binary) continue;
    const std::string& bytes = frames[i].data;
    for (std::size_t at = 0; at + 1 < bytes.size(); at += 2) {
      const auto sample = static_cast<std::int16_t>(static_cast<unsigned char>(bytes[at]) |
                                                    static_cast<unsigned char>(bytes[at + 1]) << 8);
      sum += double(sample) * sample;
      ++count;
    }
  }
  return count == 0 ? 0.0 : std::sqrt(sum / count);
}

std::string summary(const std::string& turn, const std::string& text, const std::string& formatted = "") {
  nlohmann::json message{{"type", "summary"}, {"cost", 0}, {"turn", turn}, {"text", text}};
  if (!formatted.empty()) message["formatted"] = formatted;
  return message.dump();
}

std::string transcript(const std::string& text) {
  return nlohmann::json{{"type", "transcript"}, {"text", text}, {"final", true}, {"flushed", true}}.dump();
}

// Whole dictations into the test program's entry, the user's clipboard text around them; a
// group with a tirnel of its own, since the first group ends by quitting its tirnel.
class Dictation : public Tirnel {
 protected:
  static constexpr const char* kUsersClipboard = "the user's own clipboard text";

  static std::string log_text() {
    std::ifstream log(data_folder() / "tirnel.log");
    return std::string(std::istreambuf_iterator<char>(log), {});
  }
  // The lines written since the log held `size` characters.
  static std::string log_since(std::size_t size) {
    const std::string log = log_text();
    return log.substr(std::min(size, log.size()));
  }

  // The entry shows `text`, after the blank that continues an earlier dictation or not.
  static bool entry_shows(const std::string& text) {
    return entry_->wait_until([&](const std::string& line) { return line == "text " + text || line == "text  " + text; },
                              window_patience);
  }

  // Short, and said only once the pill listens, that is once the microphone is open: what a
  // case hears of it does not hang on how long the microphone took to open.
  static fs::path speech() { return speech_file(home_->path(), "One two three."); }

  void SetUp() override {
    if (entry_ == nullptr) {
      entry_ = new EntryWindow;
      keyboard_ = new Keyboard;
    }
    ASSERT_TRUE(entry_->ready()) << "the entry window got no focus";
    ASSERT_TRUE(keyboard_->ready()) << "no Xvfb keyboard device";
    ASSERT_TRUE(entry_->copy(kUsersClipboard));
    ASSERT_TRUE(entry_->set_text(""));
    entry_->forget_seen();
    peer_->listen().restart_script();
    frames_before_ = peer_->listen().frames().size();
    log_before_case_ = log_text().size();
    // The chords reach tirnel only once its hook thread has hooked the keyboard.
    ASSERT_TRUE(pump_until([] { return log_text().find("hook: keyboard installed") != std::string::npos; }, window_patience));
  }
  void TearDown() override {
    if (HasFailure()) {
      // The case's own lines only: a long report is cut short in the middle where it is shown.
      std::cerr << "tirnel.log since the case began:\n" << log_since(log_before_case_) << "the pill showed:\n";
      for (const auto& shown : pill_seen_) std::cerr << "[" << shown << "]\n";
    }
    pill_seen_.clear();
    // Restored once the entry has fetched the pasted text: wait for it rather than sleep.
    EXPECT_TRUE(pump_until([] { return entry_->clipboard() == kUsersClipboard; }, window_patience))
        << "the clipboard now holds: " << entry_->clipboard().value_or("nothing");
  }

  // Holds `chord`, speaks into the microphone once the pill listens, then lets go. The chord
  // must have opened the microphone: one that comes while the last turn still runs is
  // ignored, and the pill may still show that turn's thinking text.
  static void speak_holding(const std::vector<std::string>& chord) {
    std::vector<std::string> press, release;
    for (const auto& key : chord) press.push_back("+" + key);
    for (auto key = chord.rbegin(); key != chord.rend(); ++key) release.push_back("-" + *key);
    const std::size_t log_before = log_text().size();
    keyboard_->user(press);
    EXPECT_TRUE(pump_until([&] { return log_text().find("recording: mic open", log_before) != std::string::npos; },
                           window_patience))
        << "the chord started no recording: " << log_since(log_before);
    EXPECT_TRUE(pill_listens("…"));
    EXPECT_TRUE(speak_into_microphone(speech()));
    keyboard_->user(release);
  }

  // Every distinct text the pill showed while a case waited on it is kept for the report.
  static bool pill_shows(const std::string& text) { return pill_shows_one_of({text}); }
  static bool pill_shows_one_of(const std::vector<std::string>& texts) {
    return pump_until(
        [&] {
          std::string shown = pill_text(pid_);
          if (pill_seen_.empty() || pill_seen_.back() != shown) pill_seen_.push_back(shown);
          return std::ranges::any_of(texts, [&](const std::string& text) { return shown.find(text) != std::string::npos; });
        },
        window_patience);
  }
  static inline std::vector<std::string> pill_seen_;

  // Whether the pill shows a recording under way (`listening` names it). Before anything is
  // spoken, a few seconds of silence make the listening pill ask whether the microphone is muted
  // in its place, and a busy machine may read the pill of a program just started only by then.
  static bool pill_listens(const std::string& listening = "Listening…") {
    return pill_shows_one_of({listening, "No sound from your microphone."});
  }

  std::vector<peers::ListenFrame> new_frames() const {
    auto frames = peer_->listen().frames();
    frames.erase(frames.begin(), frames.begin() + static_cast<std::ptrdiff_t>(frames_before_));
    return frames;
  }

  std::size_t frames_before_ = 0;
  std::size_t log_before_case_ = 0;
};

// The pill shows each state the pipeline sends: the peer holds its answer to the flush back
// until the thinking state has been read on the pill.
TEST_F(Dictation, HoldToTalkPastesTheFormattedTextAndKeepsItInHistory) {
  const std::string formatted = "Testing the microphone: one, two, three.";
  const std::string words = "testing the microphone one two three";
  HeldBack thinking;
  peer_->listen().answer(peers::Received::Flush,
                         {peers::text_frame(transcript(words)), peers::text_frame(summary("t-hold", words, formatted))},
                         peers::Then::StayOpen, 1, thinking.wait());
  const std::string& pill = windows_.at("pill");
  // Without a compositor the pill window takes the shape of what its page draws: while idle, nothing.
  ASSERT_TRUE(pump_until([&] { return bounding_shape(pill).rectangles == 0; }, window_patience))
      << "the idle pill still covers " << bounding_shape(pill).rectangles << " rectangles";

  keyboard_->user({"+Control_L", "+Super_L"});
  EXPECT_TRUE(pill_shows("Listening…"));
  auto speaking = std::async(std::launch::async, [] { return speak_into_microphone(speech()); });
  const fs::path listening_png = home_->path() / "pill-listening.png";
  EXPECT_TRUE(pump_until([&] { return colours_on_screen(pill, listening_png, true).size() > 20; }, window_patience))
      << "the listening pill draws nothing: " << listening_png;
  keep_screenshot(listening_png);
  const fs::path screen_png = home_->path() / "screen-pill-listening.png";
  screenshot_of_screen(screen_png);
  keep_screenshot(screen_png);
  EXPECT_TRUE(speaking.get());
  keyboard_->user({"-Super_L", "-Control_L"});

  EXPECT_TRUE(pill_shows("Polishing…"));
  thinking.let_go();
  // Done offers the quick rewrites in place of the word count.
  EXPECT_TRUE(pill_shows("Shorter"));
  const fs::path done_png = home_->path() / "pill-done.png";
  EXPECT_TRUE(pump_until([&] { return colours_on_screen(pill, done_png, true).size() > 20; }, window_patience))
      << "the done pill draws nothing: " << done_png;
  keep_screenshot(done_png);
  // The bar of the 640 x 120 pill window: 48 high, 12 above its bottom, centred, rounded.
  // While it offers its chips the bar takes clicks, and the rest of its window lets them
  // through to the windows beneath: beside the bar, above it, and in a rounded corner. The
  // window's shape grows to a wider bar once that is painted, and the bar takes clicks once
  // its chips are up: the clicks are tried until they all went right while the shape held still.
  WindowShape bar;
  std::vector<std::string> clicks;
  const auto same = [](const WindowShape& a, const WindowShape& b) {
    return std::vector<int>({a.rectangles, a.x, a.y, a.width, a.height}) ==
           std::vector<int>({b.rectangles, b.x, b.y, b.width, b.height});
  };
  EXPECT_TRUE(pump_until(
      [&] {
        bar = bounding_shape(pill);
        clicks.clear();
        if (top_level_taking_click_at(pill, bar.x + bar.width / 2, bar.y + bar.height / 2) != top_level_of(pill)) {
          clicks.push_back("the middle of the bar");
        }
        for (const auto& [x, y] : {std::pair{4, 4}, std::pair{320, bar.y - 2}, std::pair{bar.x + 2, bar.y + 2}}) {
          if (top_level_taking_click_at(pill, x, y) == top_level_of(pill)) {
            clicks.push_back(std::to_string(x) + ", " + std::to_string(y));
          }
        }
        return same(bar, bounding_shape(pill)) && clicks.empty();
      },
      window_patience));
  EXPECT_GT(bar.rectangles, 1);
  EXPECT_EQ(std::vector<int>({bar.y, bar.height}), std::vector<int>({60, 48}));
  EXPECT_LT(bar.width, 640 - 24);
  EXPECT_LE(std::abs(2 * bar.x + bar.width - 640), 1) << bar.x << " + " << bar.width;
  EXPECT_EQ(clicks, std::vector<std::string>()) << "clicks that went to the wrong window";
  EXPECT_TRUE(entry_shows(formatted)) << "the entry never showed the text";

  const auto frames = new_frames();
  ASSERT_FALSE(frames.empty());
  EXPECT_NE(frames.front().data.find(R"("sampleRate":16000)"), std::string::npos) << frames.front().data;
  EXPECT_GT(received_level(frames, 0), 300.0) << "the peer heard silence";

  std::string history;
  EXPECT_TRUE(pump_until(
      [&] {
        std::ifstream file(data_folder() / "history.json");
        history.assign(std::istreambuf_iterator<char>(file), {});
        return history.find(formatted) != std::string::npos;
      },
      window_patience))
      << history;
}

// Without a compositor the pill's window shows only what its shape lets through. At every
// state change of a dictation (idle to listening with the start chime, thinking, done, and
// idle again) what shows there is the bar the page has drawn, never the black of a window
// whose page has not drawn the new state yet.
TEST_F(Dictation, ThePillShowsNoBlackFrameAtItsStateChanges) {
  peer_->listen().answer(peers::Received::Flush,
                         {peers::text_frame(summary("t-frames", "frames of the pill", "Frames of the pill."))});
  const std::string& pill = windows_.at("pill");
  ASSERT_TRUE(pump_until([&] { return bounding_shape(pill).rectangles == 0; }, window_patience));
  ShapedWindowFrames frames(pill);
  speak_holding({"Control_L", "Super_L"});
  EXPECT_TRUE(entry_shows("Frames of the pill.")) << "the dictation was not pasted";
  EXPECT_TRUE(pump_until([&] { return bounding_shape(pill).rectangles == 0; }, window_patience)) << "the pill stayed";
  const std::vector<ShapedWindowFrames::Frame>& seen = frames.stop();

  // A drawn bar has no black but in the smoothed edge of its rounded ends.
  const auto black = [](const ShapedWindowFrames::Frame& frame) { return frame.black * 10 > frame.shown; };
  const auto first_shown = std::find_if(seen.begin(), seen.end(), [](const auto& frame) { return frame.shown > 0; });
  ASSERT_NE(first_shown, seen.end()) << "the pill never showed in " << seen.size() << " samples";
  const auto at = [&](const ShapedWindowFrames::Frame& frame) {
    return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(frame.at - seen.front().at).count()) +
           " ms";
  };
  std::string black_frames;
  for (const auto& frame : seen) {
    if (!black(frame)) continue;
    black_frames += at(frame) + ": " + std::to_string(frame.black) + " of " +
                    std::to_string(frame.shown) + " black\n";
  }
  EXPECT_EQ(black_frames, "") << seen.size() << " samples, the pill first shown at "
                              << at(*first_shown);
}

// Esc under the held chord throws the dictation away: the service gets no flush, so it
// transcribes nothing, the socket ends with a close frame, and the pill goes back to idle with
// nothing pasted.
TEST_F(Dictation, TheCancelChordSendsTheServiceNoFlushAndPastesNothing) {
  const std::size_t ended = peer_->listen().ended_sockets();
  const std::size_t log_before = log_text().size();
  keyboard_->user({"+Control_L", "+Super_L"});
  EXPECT_TRUE(pill_listens());
  EXPECT_TRUE(speak_into_microphone(speech()));
  keyboard_->user({"+Escape", "-Escape", "-Super_L", "-Control_L"});

  EXPECT_TRUE(pump_until([&] { return peer_->listen().ended_sockets() > ended; }, window_patience))
      << "the cancelled dictation's socket stayed open";
  const auto frames = new_frames();
  ASSERT_FALSE(frames.empty());
  for (const auto& frame : frames) EXPECT_EQ(frame.data.find(R"("type":"flush")"), std::string::npos) << frame.data;
  EXPECT_EQ(frames.back().kind, peers::ListenFrame::Kind::Close) << "the socket was dropped without a close frame";
  EXPECT_TRUE(pump_until([] { return pill_text(pid_).find("Listening") == std::string::npos; }, window_patience));
  const std::string log = log_since(log_before);
  EXPECT_NE(log.find("shortcut: Cancel"), std::string::npos);
  EXPECT_EQ(log.find("timing: words ready"), std::string::npos) << "a turn ran";
  EXPECT_EQ(entry_->clipboard(), kUsersClipboard);
}

TEST_F(Dictation, CommandModeReplacesTheSelectionWithThePeersRewrite) {
  peer_->listen().answer(peers::Received::Flush, {peers::text_frame(summary("t-command", "make it formal"))});
  peer_->answer("/v1/command", {.body = R"({"text": "Dear team, the meeting moves to Monday."})"});
  ASSERT_TRUE(entry_->select_text("meeting is monday now"));
  speak_holding({"Control_L", "Super_L", "Alt_L"});
  EXPECT_TRUE(entry_shows("Dear team, the meeting moves to Monday."));
  bool asked = false;
  for (const auto& request : peer_->requests()) {
    if (request.path() != "/v1/command") continue;
    const auto body = nlohmann::json::parse(request.body);
    asked = body.value("selection", "") == "meeting is monday now" && body.value("instruction", "") == "make it formal";
  }
  EXPECT_TRUE(asked) << "the peer got no command with the selection and the spoken instruction";
  // The rewrite lands before its turn has written the history and the usage; the next case's
  // chord would come while it still runs, and be ignored.
  EXPECT_TRUE(pill_shows("7 words")) << "the command's turn did not end";
}

// Command Mode keeps nothing for a retry: a socket the service drops is told to the user as a
// connection that failed, not in the socket's own words.
TEST_F(Dictation, ACommandTheServiceDropsShowsTheConnectionSentence) {
  peer_->listen().answer(peers::Received::Audio, {}, peers::Then::Drop);
  ASSERT_TRUE(entry_->select_text("meeting is monday now"));
  speak_holding({"Alt_L", "Control_L", "Super_L"});  // Alt first: the recording starts as Command
  EXPECT_TRUE(pill_shows("Couldn't reach Tirnel. Check your connection.")) << pill_text(pid_);
}

TEST_F(Dictation, AFailedDictationIsKeptAndPasteLastSendsItAgain) {
  peers::ServiceAnswer down;
  down.way = peers::ServiceAnswer::Way::drop;
  peer_->answer_next("/v1/listen", {down});
  peer_->listen().answer(peers::Received::Flush, {peers::text_frame(summary("t-again", "kept words", "Kept words."))});
  speak_holding({"Control_L", "Super_L"});
  EXPECT_TRUE(pill_shows("Couldn't reach Tirnel. Your words are kept.")) << pill_text(pid_);

  keyboard_->user({"+Shift_L", "+Alt_L", "+z", "-z", "-Alt_L", "-Shift_L"});
  EXPECT_TRUE(entry_shows("Kept words.")) << "the kept dictation did not arrive";
  EXPECT_GT(received_level(new_frames(), 0), 300.0) << "the retry sent silence";
  // The paste lands before its turn is over; the next case's chord would come while it still
  // runs, and be ignored.
  EXPECT_TRUE(pill_shows("Shorter")) << "the retried dictation's turn did not end";
}

// The paste-last chord pressed twice in quick succession: the second paste starts while the
// first is under way, and each lands once, one after the other, with the user's clipboard
// back after both.
TEST_F(Dictation, PasteLastTwiceInARowPastesTwiceAndGivesTheClipboardBack) {
  peer_->listen().answer(peers::Received::Flush, {peers::text_frame(summary("t-twice", "twice words", "Twice words."))});
  speak_holding({"Control_L", "Super_L"});
  ASSERT_TRUE(entry_shows("Twice words.")) << "the dictation was not pasted";
  ASSERT_TRUE(pill_shows("Shorter")) << "the dictation's turn did not end";
  ASSERT_TRUE(pump_until([] { return entry_->clipboard() == kUsersClipboard; }, window_patience));
  ASSERT_TRUE(entry_->set_text(""));

  const std::size_t log_before = log_text().size();
  keyboard_->user({"+Shift_L", "+Alt_L", "+z", "-z", "-Alt_L", "-Shift_L"});
  keyboard_->user({"+Shift_L", "+Alt_L", "+z", "-z", "-Alt_L", "-Shift_L"});
  EXPECT_TRUE(pump_until(
      [&] {
        const std::string log = log_since(log_before);
        const std::size_t first = log.find("shortcut: PasteLast");
        return first != std::string::npos && log.find("shortcut: PasteLast", first + 1) != std::string::npos;
      },
      window_patience))
      << "the chord was not seen twice";
  EXPECT_TRUE(entry_shows("Twice words.Twice words.")) << "the two pastes did not land once each";
  EXPECT_TRUE(pump_until([] { return entry_->clipboard() == kUsersClipboard; }, window_patience))
      << "the clipboard now holds: " << entry_->clipboard().value_or("nothing");
}

// Hands-free on with Space tapped during a push to talk, off again with its whole chord: the
// push to talk right after it is a dictation of its own.
TEST_F(Dictation, APushToTalkRightAfterHandsFreeIsPasted) {
  peer_->listen().answer(peers::Received::Flush,
                         {peers::text_frame(summary("t-free", "hands-free words", "Hands-free words."))},
                         peers::Then::StayOpen, 1);
  peer_->listen().answer(peers::Received::Flush,
                         {peers::text_frame(summary("t-after", "push to talk words", "Push to talk words."))},
                         peers::Then::StayOpen, 2);
  keyboard_->user({"+Control_L", "+Super_L", "+space", "-space", "-Super_L", "-Control_L"});
  EXPECT_TRUE(pill_listens());
  EXPECT_TRUE(speak_into_microphone(speech()));
  keyboard_->user({"+Control_L", "+Super_L", "+space", "-space", "-Super_L", "-Control_L"});
  ASSERT_TRUE(entry_shows("Hands-free words.")) << "the hands-free dictation was not pasted";
  ASSERT_TRUE(pump_until([] { return entry_->clipboard() == kUsersClipboard; }, window_patience));
  // The paste lands before its turn has written the history and the usage, and a recording
  // starts only once the turn before it is over: the done pill's chips say it is.
  ASSERT_TRUE(pill_shows("Shorter")) << "the hands-free dictation's turn did not end";
  ASSERT_TRUE(entry_->set_text(""));

  speak_holding({"Control_L", "Super_L"});
  EXPECT_TRUE(entry_shows("Push to talk words.")) << "the push to talk after hands-free was lost";
  EXPECT_TRUE(pill_shows("Shorter")) << "the push to talk's turn did not end";
}

// The hands-free stop chord stops on its Ctrl+Win. Its Space, pressed once the turn of an
// empty answer is over, must not open the microphone for a recording nobody asked for.
TEST_F(Dictation, TheSpaceOfTheHandsFreeStopChordStartsNoRecording) {
  peer_->listen().answer(peers::Received::Flush, {peers::text_frame(summary("t-empty", ""))});
  const std::size_t log_before = log_text().size();
  const auto starts = [&] {
    const std::string log = log_since(log_before);
    std::size_t count = 0;
    for (std::size_t at = log.find("shortcut: Start"); at != std::string::npos; at = log.find("shortcut: Start", at + 1)) ++count;
    return count;
  };
  keyboard_->user({"+Control_L", "+Super_L", "+space", "-space", "-Super_L", "-Control_L"});
  EXPECT_TRUE(pill_listens());
  // Speech, so that the recording has audio to send however long the microphone took to open.
  EXPECT_TRUE(speak_into_microphone(speech()));
  keyboard_->user({"+Control_L", "+Super_L"});
  // Not an assertion: the held keys are let go below whatever happened, or the next suite's
  // program would start with Ctrl+Win down and never see its chord.
  EXPECT_TRUE(pump_until([&] { return log_text().find("into 0 words", log_before) != std::string::npos; }, window_patience));
  EXPECT_TRUE(pump_until([] { return pill_text(pid_).find("Listening") == std::string::npos; }, window_patience));

  keyboard_->user({"+space", "-space", "-Super_L", "-Control_L"});
  const bool started = pump_until([&] { return starts() > 1; }, 2s);
  EXPECT_FALSE(started) << "the Space of the stop chord started a recording";
  if (started) keyboard_->user({"+Escape", "-Escape"});  // the cancel chord of hands-free
}

// Private mode with the on-device model installed (random weights of the "base" shape, which
// make up words of their own): the words stay on this PC.
class PrivateDictation : public Dictation {
 protected:
  static void SetUpTestSuite() {
    prepare_data_folder_ = [] {
      std::ofstream(data_folder() / "settings.json") << R"({"onboarded": true, "private_mode": "always", "local_model": "base"})";
      const local::WhisperConfig base = {80, 1500, 512, 8, 6, 51865, 448, 8, 6, {1, 2, 7, 8, 9, 10, 14, 25, 26, 27}};
      // Two words whatever the audio: for this shape the default seed's third token is a broken
      // byte sequence, its first two are plain letters.
      local::test_models::install_tiny_model(data_folder(), *local::find_model("base"), base,
                                             local::FixedSpeech{.words = 2, .end = local::test_models::END_OF_TEXT});
    };
    Tirnel::SetUpTestSuite();
    prepare_data_folder_ = nullptr;
  }
};

TEST_F(PrivateDictation, TheOnDeviceRouteKeepsTheWordsOnThisPc) {
  speak_holding({"Control_L", "Super_L"});
  EXPECT_TRUE(entry_shows("fle apron")) << ::testing::PrintToString(entry_->seen());
  const std::string log = log_text();
  EXPECT_NE(log.find(", private\n"), std::string::npos) << "the recording was not private";
  EXPECT_EQ(log.find("On-device speech"), std::string::npos);
  for (const auto& request : peer_->requests()) EXPECT_NE(request.path(), "/v1/listen");
  EXPECT_TRUE(peer_->listen().frames().empty());
}

struct Terminal {
  std::string name;
  std::function<std::vector<std::string>(const std::string&)> command;
};

void PrintTo(const Terminal& terminal, std::ostream* out) { *out << terminal.name; }

// Dictating into a program inside a real terminal, which takes Ctrl+V, Ctrl+C and Ctrl+Z as
// characters for the program.
class TerminalDictation : public Dictation {
 protected:
  void start(const Terminal& terminal) {
    terminal_ = std::make_unique<TerminalWindow>(home_->path(), terminal.command);
    platform_linux::X11WindowManager windows;
    ASSERT_TRUE(pump_until([&] { return terminal_->ready(windows); }, window_patience))
        << terminal.name << " did not come to the front with its program";
  }
  void TearDown() override {
    if (HasFailure() && terminal_) std::cerr << "the program read: " << visible(terminal_->record()) << "\n";
    terminal_.reset();
    Dictation::TearDown();
  }

  bool program_read(const std::function<bool(const std::string&)>& done) {
    return pump_until([&] { return done(terminal_->record()); }, window_patience);
  }

  std::unique_ptr<TerminalWindow> terminal_;
};

// xterm and urxvt paste their selection with Shift+Insert, lxterminal (VTE) and terminator (VTE
// driven from Python, slow to answer on a busy machine) the clipboard with Ctrl+Shift+V.
class DebianTerminals : public TerminalDictation, public ::testing::WithParamInterface<Terminal> {
 protected:
  void SetUp() override {
    Dictation::SetUp();
    start(GetParam());
  }
};

TEST_P(DebianTerminals, TheDictatedTextReachesTheProgramInside) {
  const std::string text = "List the files in this folder.";
  peer_->listen().answer(peers::Received::Flush, {peers::text_frame(summary("t-term", "list the files", text))});
  const std::size_t log_before = log_text().size();
  speak_holding({"Control_L", "Super_L"});
  EXPECT_TRUE(program_read([&](const std::string& read) { return read.find('.') != std::string::npos; }));
  EXPECT_EQ(visible(terminal_->record()), text);
  EXPECT_TRUE(pill_shows("6 words"));
  EXPECT_EQ(pill_text(pid_).find("Shorter"), std::string::npos) << "rewrite chips offered in a terminal";
  EXPECT_NE(log_text().find("(paste ok)", log_before), std::string::npos);
}

// What the user types after the refused commands is all the program gets.
TEST_P(DebianTerminals, CopyThatAndUndoAreRefusedAndNothingReachesTheProgram) {
  for (const char* spoken : {"copy that", "undo that"}) {
    peer_->listen().restart_script();
    peer_->listen().answer(peers::Received::Flush, {peers::text_frame(summary("t-refused", spoken))});
    speak_holding({"Control_L", "Super_L"});
    EXPECT_TRUE(pill_shows("That command doesn't work in terminals.")) << spoken;
  }
  keyboard_->user({"+x", "-x"});
  EXPECT_TRUE(program_read([](const std::string& read) { return read.find('x') != std::string::npos; }));
  EXPECT_EQ(visible(terminal_->record()), "x");
}

// Typed text (a screen task's, a form's) with a line break and a tab: the terminal gets the
// Return and Tab keys and gives the program inside their bytes.
TEST_P(DebianTerminals, ALineBreakAndATabTypedReachTheProgramAsReturnAndTab) {
  platform_linux::XTestInjection injection;
  platform::ScopedKeyInjection use_injection(injection);
  ASSERT_TRUE(paste::type_text("a\nb\tc"));
  EXPECT_TRUE(program_read([](const std::string& read) { return read.find('c') != std::string::npos; }));
  EXPECT_EQ(terminal_->record(), "a\rb\tc") << visible(terminal_->record());
}

// The user's clipboard is theirs again soon after the program inside has the text, on a busy
// machine too: whatever they copy after that is not overwritten by a late restore.
TEST_P(DebianTerminals, OnABusyMachineTheUsersClipboardIsBackSoonAfterTheProgramHasTheText) {
  const std::string text = "List the files in this folder.";
  peer_->listen().answer(peers::Received::Flush, {peers::text_frame(summary("t-busy", "list the files", text))});
  BusyProcessors busy;
  speak_holding({"Control_L", "Super_L"});
  std::chrono::steady_clock::time_point has_text;
  ASSERT_TRUE(program_read([&](const std::string& read) {
    has_text = std::chrono::steady_clock::now();
    return read == text;
  }));
  std::chrono::steady_clock::time_point back;
  ASSERT_TRUE(pump_until([&] {
    back = std::chrono::steady_clock::now();
    return entry_->clipboard() == kUsersClipboard;
  }, window_patience));
  EXPECT_LT(back - has_text, 1s) << "the user's clipboard came back "
                                 << std::chrono::duration_cast<std::chrono::milliseconds>(back - has_text).count()
                                 << " ms after the program had the text";
  // On the busy machine the turn goes on a while after the paste (the history, the usage, the
  // log); the next case's chord would come while it still runs, and be ignored. The done pill
  // is its last step.
  EXPECT_TRUE(pill_shows("6 words")) << "the turn never ended";
}

INSTANTIATE_TEST_SUITE_P(
    Debian, DebianTerminals,
    ::testing::Values(Terminal{"xterm", [](const std::string& program) {
                                 return std::vector<std::string>{"xterm", "-e", program};
                               }},
                      Terminal{"lxterminal", [](const std::string& program) {
                                 return std::vector<std::string>{"lxterminal", "--no-remote", "-e", program};
                               }},
                      Terminal{"urxvt", [](const std::string& program) {
                                 return std::vector<std::string>{"urxvt", "-e", "sh", "-c", "exec " + program};
                               }},
                      Terminal{"terminator", [](const std::string& program) {
                                 return std::vector<std::string>{"terminator", "--no-dbus", "-e", program};
                               }}),
    [](const ::testing::TestParamInfo<Terminal>& info) { return info.param.name; });

// An xterm whose Shift+Insert the user bound to nothing never asks for the text: the turn says
// the paste failed, keeps the text, and presses no Enter that would run the command line.
class XtermWithoutPasteKeys : public TerminalDictation {
 protected:
  void SetUp() override {
    Dictation::SetUp();
    start({"xterm", [](const std::string& program) {
             return std::vector<std::string>{
                 "xterm", "-xrm", "XTerm*VT100.translations: #override Shift <KeyPress> Insert: ignore()", "-e", program};
           }});
  }
};

TEST_F(XtermWithoutPasteKeys, APasteTheTerminalNeverTookSaysSoAndPressesNoEnter) {
  peer_->listen().answer(peers::Received::Flush, {peers::text_frame(summary("t-lost", "make test press enter"))});
  speak_holding({"Control_L", "Super_L"});
  EXPECT_TRUE(pill_shows("Couldn't paste. Your text is saved in Tirnel (The terminal didn't take the text.)"));
  keyboard_->user({"+x", "-x"});
  EXPECT_TRUE(program_read([](const std::string& read) { return read.find('x') != std::string::npos; }));
  EXPECT_EQ(visible(terminal_->record()), "x");
  EXPECT_NE(log_text().find("(paste failed)"), std::string::npos);
}

// Asked to end (as a logout does) in the middle of a hands-free dictation: the speakers that
// tirnel muted for it are the user's again once it is gone. It quits, so the group stands
// alone with a tirnel of its own.
class QuitWhileDictating : public Dictation {};

TEST_F(QuitWhileDictating, TheSpeakersItMutedAreUnmutedWhenItEnds) {
  const auto speakers_muted = [] { return command_output("pactl get-sink-mute speakers").find("yes") != std::string::npos; };
  ASSERT_FALSE(speakers_muted()) << "the speakers were muted before the dictation";
  keyboard_->user({"+Control_L", "+Super_L", "+space", "-space", "-Super_L", "-Control_L"});
  ASSERT_TRUE(pill_listens());
  ASSERT_TRUE(pump_until(speakers_muted, window_patience)) << "the dictation never muted the speakers";
  ASSERT_EQ(kill(pid_, SIGTERM), 0);
  int status = -1;
  ASSERT_TRUE(pump_until([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, window_patience)) << "tirnel did not end";
  pid_ = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "tirnel ended with status " << status;
  EXPECT_FALSE(speakers_muted()) << "tirnel ended with the user's speakers muted";
  (void)std::system("pactl set-sink-mute speakers 0");
}

// The session's sound server: the pulseaudio process whose runtime folder is this test's own.
pid_t session_sound_server() {
  const std::string runtime = std::string("XDG_RUNTIME_DIR=") + std::getenv("XDG_RUNTIME_DIR");
  for (const auto& process : fs::directory_iterator("/proc")) {
    std::ifstream comm(process.path() / "comm");
    std::string name;
    if (!std::getline(comm, name) || name != "pulseaudio") continue;
    std::ifstream environment(process.path() / "environ");
    for (std::string entry; std::getline(environment, entry, '\0');) {
      if (entry == runtime) return std::stoi(process.path().filename().string());
    }
  }
  return -1;
}

// The same, with the sound server hanging (stopped, as one that no longer answers) when the
// logout's request to end comes: tirnel ends within its quit's bound all the same and says
// what it left unfinished, and the unmute it sent is carried out once the server answers again.
class QuitWhileTheSoundServerHangs : public Dictation {};

TEST_F(QuitWhileTheSoundServerHangs, TheProgramEndsInTimeAndTheServerUnmutesTheSpeakersWhenItWakes) {
  const auto speakers_muted = [] { return command_output("pactl get-sink-mute speakers").find("yes") != std::string::npos; };
  const pid_t server = session_sound_server();
  ASSERT_GT(server, 0) << "no sound server in this session";
  ASSERT_FALSE(speakers_muted()) << "the speakers were muted before the dictation";
  keyboard_->user({"+Control_L", "+Super_L", "+space", "-space", "-Super_L", "-Control_L"});
  ASSERT_TRUE(pill_listens());
  ASSERT_TRUE(pump_until(speakers_muted, window_patience)) << "the dictation never muted the speakers";

  ASSERT_EQ(kill(server, SIGSTOP), 0);
  struct Resume {
    pid_t server;
    ~Resume() { kill(server, SIGCONT); }
  } resume{server};
  const auto quit_at = std::chrono::steady_clock::now();
  ASSERT_EQ(kill(pid_, SIGTERM), 0);
  int status = -1;
  ASSERT_TRUE(pump_until([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, window_patience)) << "tirnel did not end";
  pid_ = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "tirnel ended with status " << status;
  EXPECT_LT(std::chrono::steady_clock::now() - quit_at, 5s) << "the quit waited for the sound server";
  EXPECT_NE(log_text().find("quit: work still running after 2 seconds is left unfinished"), std::string::npos);

  ASSERT_EQ(kill(server, SIGCONT), 0);
  EXPECT_TRUE(pump_until([&] { return !speakers_muted(); }, window_patience))
      << "the speakers stayed muted after the sound server answered again";
  (void)std::system("pactl set-sink-mute speakers 0");
}

// Under a Hebrew layout V is only on the Shift level: tirnel, running when the user switched to
// it, pastes with V given to the key of V's place for the paste alone, the letter chord pastes
// the last dictation again from the key that gives Z with Shift, and no spare key is borrowed,
// nor left borrowed once tirnel has quit. It quits, so the group stands alone with a tirnel of
// its own.
class HebrewLayout : public Dictation {
 protected:
  void SetUp() override {
    ASSERT_EQ(std::system("setxkbmap -layout il"), 0);
    Dictation::SetUp();
    spare_before_ = keyboard_->spare_keys();
  }
  void TearDown() override {
    // tirnel held the user's clipboard text it put back, and has quit.
    EXPECT_TRUE(entry_->copy(kUsersClipboard));
    Dictation::TearDown();
    EXPECT_EQ(std::system("setxkbmap -layout us"), 0);
  }
  std::vector<int> spare_before_;
};

TEST_F(HebrewLayout, TheDictationLandsAgainWithTheChordAndNoKeyStaysBorrowed) {
  const std::string text = "Shalom from the Hebrew keyboard.";
  peer_->listen().answer(peers::Received::Flush, {peers::text_frame(summary("t-il", "shalom", text))});
  speak_holding({"Control_L", "Super_L"});
  EXPECT_TRUE(entry_shows(text));
  EXPECT_TRUE(pump_until([] { return entry_->clipboard() == kUsersClipboard; }, window_patience));
  ASSERT_TRUE(entry_->set_text(""));
  keyboard_->user({"+Shift_L", "+Alt_L", "+<AB01>", "-<AB01>", "-Alt_L", "-Shift_L"});
  EXPECT_TRUE(entry_shows(text)) << "Shift+Alt and the key of Z did not paste the last dictation";
  EXPECT_TRUE(pump_until([] { return entry_->clipboard() == kUsersClipboard; }, window_patience));
  EXPECT_EQ(keyboard_->spare_keys(), spare_before_) << "a spare key was borrowed for V";
  // The key of V's place types the user's letter again.
  ASSERT_TRUE(entry_->set_text(""));
  keyboard_->user({"+<AB04>", "-<AB04>"});
  EXPECT_TRUE(entry_shows("ה")) << "the key of V's place did not give its Hebrew letter back";

  const auto menu = watcher_->menu();
  ASSERT_EQ(menu.size(), 2u);
  watcher_->click(menu[1].id);
  int status = -1;
  ASSERT_TRUE(pump_until([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, window_patience));
  pid_ = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "tirnel ended with status " << status;
  EXPECT_EQ(keyboard_->spare_keys(), spare_before_) << "a borrowed key kept its keysym after tirnel quit";
}

// An AI coding tool names itself in its terminal's title: the service is told the tool, and
// formats the dictation as a prompt to it.
class XtermWithAnAiTool : public TerminalDictation {
 protected:
  void SetUp() override {
    Dictation::SetUp();
    start({"xterm", [](const std::string& program) {
             return std::vector<std::string>{"xterm", "-T", "\u2733 Claude Code", "-e", program};
           }});
  }
};

TEST_F(XtermWithAnAiTool, TheServiceFormatsForTheToolInFront) {
  const std::string text = "Run the tests.";
  peer_->listen().answer(peers::Received::Flush, {peers::text_frame(summary("t-tool", "run the tests", text))});
  speak_holding({"Control_L", "Super_L"});
  EXPECT_TRUE(program_read([](const std::string& read) { return read.find('.') != std::string::npos; }));
  EXPECT_EQ(visible(terminal_->record()), text);
  const auto frames = new_frames();
  const auto flush = std::ranges::find_if(frames, [](const peers::ListenFrame& frame) {
    return frame.data.find(R"("app":)") != std::string::npos;
  });
  ASSERT_NE(flush, frames.end()) << "no frame told the service the application";
  EXPECT_NE(flush->data.find(R"x("app":"xterm (Claude Code)")x"), std::string::npos) << flush->data;
}

// Quitting while a paste, Command Mode's copy or a form fill has the clipboard: by the tray's
// Quit or by SIGTERM, as a logout sends, at one instant or another of the work. tirnel ends
// within two seconds with code 0, and the user's clipboard is theirs afterwards: put back and
// handed to the session's clipboard manager at tirnel's end, or never borrowed, as when the
// quit comes while a paste saves the clipboard of a program slow to give it. Each case quits
// its tirnel, and the next case starts another.
enum class Work { paste_last_with_the_chord_held, dictation_paste, dictation_paste_saving_a_slow_owners_clipboard,
                  copy_clearing, copy_putting_back, form_value_lent, form_value_shown };
enum class QuitBy { tray, sigterm };
struct QuitCase {
  const char* name;
  Work work;
  QuitBy quit_by;
};
void PrintTo(const QuitCase& quit, std::ostream* out) { *out << quit.name; }

class QuitDuringClipboardWork : public Dictation, public ::testing::WithParamInterface<QuitCase> {
 protected:
  static void SetUpTestSuite() {
    Dictation::SetUpTestSuite();
    manager_ = new ClipboardManager;
  }
  static void TearDownTestSuite() {
    delete std::exchange(manager_, nullptr);
    Dictation::TearDownTestSuite();
  }
  void SetUp() override {
    ASSERT_TRUE(manager_->ready()) << "another program is the clipboard manager";
    if (pid_ < 0) relaunch();
    manager_->forget();
    Dictation::SetUp();
    // A tirnel started again shows its main window in front of the entry.
    platform_linux::X11WindowManager windows;
    const auto in_front = [&] { return windows.foreground_window() == entry_->window(); };
    if (!in_front()) windows.activate(entry_->window());
    ASSERT_TRUE(pump_until(in_front, window_patience)) << "the entry did not come back in front";
  }

  // Once the case before quit its tirnel.
  static void relaunch() {
    const std::string item_before = watcher_->item();
    const std::size_t log_before = log_text().size();
    pid_ = start();
    ASSERT_TRUE(pump_until([&] { return watcher_->has_item() && watcher_->item() != item_before; }, window_patience))
        << "no tray icon registered";
    ASSERT_TRUE(pump_until([] { return windows_of(pid_).size() == 2; }, window_patience)) << "the windows did not appear";
    windows_ = windows_of(pid_);
    ASSERT_TRUE(pump_until([&] { return log_since(log_before).find("hook: keyboard installed") != std::string::npos; },
                           window_patience));
  }

  static Window clipboard_owner() {
    return XGetSelectionOwner(x_display(), XInternAtom(x_display(), "CLIPBOARD", False));
  }
  // Looks without pause, since a borrow's first steps take milliseconds.
  static bool owner_changes_from(Window owner) {
    const auto deadline = std::chrono::steady_clock::now() + window_patience;
    while (clipboard_owner() == owner) {
      if (std::chrono::steady_clock::now() > deadline) return false;
    }
    return true;
  }

  static bool owner_becomes(Window owner) {
    const auto deadline = std::chrono::steady_clock::now() + window_patience;
    while (clipboard_owner() != owner) {
      if (std::chrono::steady_clock::now() > deadline) return false;
    }
    return true;
  }

  // A dictation whose text lands in the entry, and whose turn is over.
  void dictate(const std::string& text) {
    peer_->listen().answer(peers::Received::Flush, {peers::text_frame(summary("t-quit", "quit words", text))});
    speak_holding({"Control_L", "Super_L"});
    ASSERT_TRUE(entry_shows(text)) << "the dictation was not pasted";
    ASSERT_TRUE(pill_shows("Shorter")) << "the dictation's turn did not end";
    ASSERT_TRUE(pump_until([] { return entry_->clipboard() == kUsersClipboard; }, window_patience));
  }

  // Starts the work and comes back at the case's instant of it.
  void reach_the_instant(Work work, const Window users) {
    switch (work) {
      case Work::paste_last_with_the_chord_held: {
        dictate("Quit words.");
        ASSERT_TRUE(entry_->set_text(""));
        const std::size_t log_before = log_text().size();
        keyboard_->user({"+Shift_L", "+Alt_L", "+z", "-z"});
        ASSERT_TRUE(pump_until([&] { return log_since(log_before).find("shortcut: PasteLast") != std::string::npos; },
                               window_patience));
        return;
      }
      case Work::dictation_paste:
        peer_->listen().answer(peers::Received::Flush, {peers::text_frame(summary("t-quit", "quit words", "Quit words."))});
        speak_holding({"Control_L", "Super_L"});
        ASSERT_TRUE(owner_changes_from(users)) << "the paste never borrowed the clipboard";
        return;
      case Work::dictation_paste_saving_a_slow_owners_clipboard: {
        slow_owner_ = std::make_unique<SlowClipboardOwner>(kUsersClipboard, std::vector<platform::ClipboardFormat>{
                                                               {"text/html", "<b>own</b>"}, {"image/png", "png"}},
                                                           900ms);
        ASSERT_TRUE(slow_owner_->owner());
        peer_->listen().answer(peers::Received::Flush, {peers::text_frame(summary("t-quit", "quit words", "Quit words."))});
        speak_holding({"Control_L", "Super_L"});
        const auto deadline = std::chrono::steady_clock::now() + window_patience;
        while (slow_owner_->asked() == 0 && std::chrono::steady_clock::now() < deadline) {
        }
        ASSERT_GT(slow_owner_->asked(), 0) << "the paste never asked for the clipboard";
        return;
      }
      case Work::copy_clearing:
      case Work::copy_putting_back: {
        peer_->listen().answer(peers::Received::Flush, {peers::text_frame(summary("t-quit", "make it formal"))});
        peer_->answer("/v1/command", {.body = R"({"text": "Dear team, the meeting moves to Monday."})"});
        ASSERT_TRUE(entry_->select_text("meeting is monday now"));
        speak_holding({"Control_L", "Super_L", "Alt_L"});
        ASSERT_TRUE(owner_changes_from(users)) << "the copy never cleared the clipboard";
        // The entry owns the clipboard again, with the selection its Ctrl+C copied.
        if (work == Work::copy_putting_back) ASSERT_TRUE(owner_becomes(users)) << "Ctrl+C copied nothing";
        return;
      }
      case Work::form_value_lent:
      case Work::form_value_shown: {
        form_ = std::make_unique<EntryWindow>(EntryWindow::form_program(), true);
        ASSERT_TRUE(form_->ready()) << "the form got no focus";
        ASSERT_TRUE(pump_until(
            [&] {
              AtspiAccessible* field = find_in_program(form_->pid(), [](AtspiAccessible* element) {
                const AtspiRole role = atspi_accessible_get_role(element, nullptr);
                return role == ATSPI_ROLE_TEXT || role == ATSPI_ROLE_ENTRY;
              });
              if (field != nullptr) g_object_unref(field);
              return field != nullptr;
            },
            window_patience))
            << "the form is not on the accessibility bus";
        nlohmann::json fill{{"type", "summary"}, {"cost", 0}, {"turn", "t-form"}, {"text", "ada byron ada at example org"},
                            {"instruction", "fill form"}};
        peer_->listen().answer(peers::Received::Flush, {peers::text_frame(fill.dump())});
        peer_->answer("/v1/form", {.body = R"({"values": {"0": "Ada Byron", "1": "ada@example.org"}})"});
        speak_holding({"Control_L", "Super_L"});
        if (work == Work::form_value_lent) {
          ASSERT_TRUE(owner_changes_from(users)) << "the fill never borrowed the clipboard";
        } else {
          ASSERT_TRUE(form_->wait_for("text Full name=Ada Byron", window_patience)) << "the first field was not filled";
        }
        return;
      }
    }
  }

  static inline ClipboardManager* manager_ = nullptr;
  std::unique_ptr<EntryWindow> form_;
  std::unique_ptr<SlowClipboardOwner> slow_owner_;
};

TEST_P(QuitDuringClipboardWork, TirnelEndsWithinTwoSecondsAndTheClipboardIsTheUsers) {
  const QuitCase& quit = GetParam();
  const auto menu = watcher_->menu();
  ASSERT_EQ(menu.size(), 2u);
  const Window users = clipboard_owner();
  ASSERT_NE(users, 0u) << "the entry owns no clipboard";
  reach_the_instant(quit.work, users);
  if (HasFatalFailure()) return;

  const auto quit_at = std::chrono::steady_clock::now();
  if (quit.quit_by == QuitBy::tray) {
    watcher_->click(menu[1].id);
  } else {
    ASSERT_EQ(kill(pid_, SIGTERM), 0);
  }
  int status = -1;
  const bool ended = pump_until([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, window_patience);
  const auto took = std::chrono::steady_clock::now() - quit_at;
  if (quit.work == Work::paste_last_with_the_chord_held) keyboard_->user({"-Alt_L", "-Shift_L"});
  if (!ended) {
    // The next case starts a tirnel of its own all the same.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  pid_ = -1;
  ASSERT_TRUE(ended) << "tirnel did not end";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "tirnel ended with status " << status;
  EXPECT_LT(took, 2s) << "tirnel took " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                      << " ms to end";
  EXPECT_TRUE(pump_until([] { return entry_->clipboard() == kUsersClipboard; }, 5s))
      << "the clipboard holds: " << entry_->clipboard().value_or("nothing") << "; tirnel asked the clipboard manager "
      << manager_->asked() << " times to keep its clipboard";
  if (const auto kept = manager_->kept()) EXPECT_EQ(kept->text, kUsersClipboard) << "what tirnel left for keeping";
  if (slow_owner_) EXPECT_TRUE(slow_owner_->owner()) << "the clipboard was taken from its slow owner";
  if (quit.work == Work::paste_last_with_the_chord_held || slow_owner_) {
    EXPECT_FALSE(entry_->wait_until([](const std::string& line) { return line == "text Quit words."; }, 300ms))
        << "the paste went on after the quit";
  }
  // Keys already out into the first field may still arrive; none go to the next.
  if (form_) {
    EXPECT_FALSE(form_->wait_until([](const std::string& line) {
      return line.starts_with("text E-mail=") || (line.starts_with("key ") && !line.starts_with("key Full name "));
    }, 300ms)) << "the fill went on after the quit: " << ::testing::PrintToString(form_->seen());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Instants, QuitDuringClipboardWork,
    ::testing::Values(QuitCase{"PasteLastWithTheChordHeld", Work::paste_last_with_the_chord_held, QuitBy::sigterm},
                      QuitCase{"DictationPasteBorrowingTheClipboard", Work::dictation_paste, QuitBy::tray},
                      QuitCase{"DictationPasteSavingASlowOwnersClipboard",
                               Work::dictation_paste_saving_a_slow_owners_clipboard, QuitBy::sigterm},
                      QuitCase{"CommandModeCopyClearingTheClipboard", Work::copy_clearing, QuitBy::sigterm},
                      QuitCase{"CommandModeCopyPuttingTheClipboardBack", Work::copy_putting_back, QuitBy::tray},
                      // Last: the entry is behind the form from then on.
                      QuitCase{"FormFillLendingTheFirstValue", Work::form_value_lent, QuitBy::sigterm},
                      QuitCase{"FormFillShowingTheFirstValue", Work::form_value_shown, QuitBy::tray}),
    [](const ::testing::TestParamInfo<QuitCase>& info) { return std::string(info.param.name); });

TEST_F(Tirnel, QuitTirnelEndsTheProcessWithCodeZero) {
  const auto menu = watcher_->menu();
  ASSERT_EQ(menu.size(), 2u);
  watcher_->click(menu[1].id);
  int status = -1;
  ASSERT_TRUE(pump_until([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, window_patience));
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace tirnel::testing
