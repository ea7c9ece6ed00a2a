// Pasting and copying into another program on the desktop, and that program as the
// application in front: a test program with a focused text entry is the other side, and the
// real backends (XTest keys, GTK's clipboard served from a GTK loop of the test's own, the
// window manager's view) are the process's services.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "paste/clipboard_paste.h"
#include "paste/foreground.h"
#include "platform/clipboard.h"
#include "platform_linux/desktop_input.h"
#include "platform_linux/x11_window_manager.h"
#include "runtime/clock.h"
#include "support/entry_window.h"
#include "support/gtk_loop.h"
#include "support/large_picture.h"

// Last: the X11 headers define names (Status, None) that other headers use.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace tirnel::paste {
namespace {

using namespace std::chrono_literals;
using testing::EntryWindow;

// What the clipboard holds once it stops changing into `expected` within two seconds.
std::optional<std::string> clipboard_becomes(const std::string& expected) {
  std::optional<std::string> text;
  for (int i = 0; i < 100; ++i) {
    auto read = platform::clipboard().read_text();
    text = read ? *read : std::nullopt;
    if (text == expected) break;
    runtime::clock().sleep_for(20ms);
  }
  return text;
}

class Paste : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(testing::gtk_loop().ok()) << "no display";
    services_ = new platform_linux::DesktopInput;
    entry_ = new EntryWindow;
    ASSERT_TRUE(entry_->ready()) << "the entry window got no focus";
  }
  static void TearDownTestSuite() {
    delete entry_;
    delete services_;
  }
  void SetUp() override {
    ASSERT_TRUE(entry_->set_text(""));
    ASSERT_TRUE(platform::clipboard().write_text(users_text, platform::ClipboardUse::keep));
    entry_->forget_seen();
  }

  static constexpr const char* users_text = "the user's own clipboard";

  static inline platform_linux::DesktopInput* services_ = nullptr;
  static inline EntryWindow* entry_ = nullptr;
};

TEST_F(Paste, ATextLandsInTheFocusedEntryAndTheUsersClipboardComesBack) {
  ASSERT_TRUE(paste_with_keys("Grüße aus Tirnel 😀", false));
  EXPECT_TRUE(entry_->wait_for("text Grüße aus Tirnel 😀"));
  EXPECT_EQ(clipboard_becomes(users_text), users_text);
}

TEST_F(Paste, APictureTheUserCopiedComesBackWholeAfterAPaste) {
  const std::string picture = testing::large_picture();
  ASSERT_TRUE(entry_->offer({{"image/png", picture}}));
  ASSERT_TRUE(paste_with_keys("over a picture", false));
  EXPECT_TRUE(entry_->wait_for("text over a picture"));
  std::optional<std::string> back;
  for (int i = 0; i < 100 && back != picture; ++i) {
    runtime::clock().sleep_for(20ms);
    back = entry_->read_format("image/png");
  }
  EXPECT_TRUE(back == picture) << "the clipboard's image/png: " << (back ? std::to_string(back->size()) + " bytes" : "none");
}

TEST_F(Paste, EnterFollowsThePasteWhenAsked) {
  ASSERT_TRUE(paste_with_keys("sent", true));
  EXPECT_TRUE(entry_->wait_for("text sent"));
  EXPECT_TRUE(entry_->wait_for("activate"));
  EXPECT_EQ(clipboard_becomes(users_text), users_text);
}

TEST_F(Paste, TwoPastesCloseTogetherBothLandAndTheUsersClipboardStillComesBack) {
  ASSERT_TRUE(paste_with_keys("first ", false));
  runtime::clock().sleep_for(100ms);
  ASSERT_TRUE(paste_with_keys("second", false));
  EXPECT_TRUE(entry_->wait_for("text first second"));
  EXPECT_EQ(clipboard_becomes(users_text), users_text);
  // No late restore of the first paste's saved text follows.
  runtime::clock().sleep_for(400ms);
  auto after = platform::clipboard().read_text();
  ASSERT_TRUE(after);
  EXPECT_EQ(*after, users_text);
}

TEST_F(Paste, CopyingReturnsTheSelectedTextAndKeepsTheUsersClipboard) {
  ASSERT_TRUE(entry_->select_text("a selected sentence"));
  EXPECT_EQ(copy_selection(), "a selected sentence");
  EXPECT_EQ(clipboard_becomes(users_text), users_text);
}

TEST_F(Paste, CopyingWithNothingSelectedReturnsNothing) {
  EXPECT_EQ(copy_selection(), std::nullopt);
  EXPECT_EQ(clipboard_becomes(users_text), users_text);
}

TEST_F(Paste, TheEntryWindowIsTheApplicationInFront) {
  auto& windows = platform::window_manager();
  const auto front = windows.foreground_window();
  ASSERT_TRUE(front);
  EXPECT_EQ(*front, entry_->window());
  EXPECT_EQ(windows.window_title(*front), "Tirnel entry test");
  EXPECT_EQ(windows.window_class(*front), "TirnelEntryTest");
  EXPECT_EQ(windows.window_process_id(*front), static_cast<std::uint32_t>(entry_->pid()));
  EXPECT_EQ(windows.process_path(static_cast<std::uint32_t>(entry_->pid())),
            std::filesystem::canonical(EntryWindow::program()).string());
  EXPECT_EQ(foreground_window_title(), "Tirnel entry test");
  EXPECT_EQ(foreground_app_name(), "tirnel_test_entry_window");
  EXPECT_FALSE(is_terminal_app(foreground_app_name()));
  // The window lies on the one monitor of the 1280 x 800 screen.
  const auto rect = windows.window_rect(*front);
  ASSERT_TRUE(rect);
  const auto monitors = windows.monitors();
  ASSERT_EQ(monitors.size(), 1u);
  EXPECT_EQ(monitors[0].area, (platform::Rect{0, 0, 1280, 800}));
  EXPECT_TRUE(monitors[0].area.contains({rect->left, rect->top}));
  EXPECT_GT(rect->right - rect->left, 0);
}

TEST(WindowManagerScale, TheMonitorsScaleIsTheDesktopsXftDpi) {
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const Atom resources = XInternAtom(display, "RESOURCE_MANAGER", False);
  const std::string settings = "Xft.dpi:\t144\n";
  XChangeProperty(display, DefaultRootWindow(display), resources, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(settings.data()), static_cast<int>(settings.size()));
  XSync(display, False);
  {
    platform_linux::X11WindowManager windows;  // reads the resources when it connects
    const auto monitors = windows.monitors();
    ASSERT_EQ(monitors.size(), 1u);
    EXPECT_DOUBLE_EQ(monitors[0].scale, 1.5);
    EXPECT_EQ(monitors[0].work_area, (platform::Rect{0, 0, 1280, 800}));
  }
  XDeleteProperty(display, DefaultRootWindow(display), resources);
  XCloseDisplay(display);
}

// Windows vanish between any two requests: asking after one that is gone answers "nothing"
// instead of ending the program with an X error.
TEST(WindowManagerGoneWindow, AWindowThatIsGoneHasNothingToTell) {
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const Window gone = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
  XDestroyWindow(display, gone);
  XSync(display, False);
  XCloseDisplay(display);
  platform_linux::X11WindowManager windows;
  EXPECT_EQ(windows.window_title(gone), "");
  EXPECT_EQ(windows.window_class(gone), "");
  EXPECT_FALSE(windows.is_minimized(gone));
  EXPECT_EQ(windows.window_rect(gone), std::nullopt);
  windows.restore(gone);
  EXPECT_EQ(windows.monitors().size(), 1u);  // the connection still serves
}

}  // namespace
}  // namespace tirnel::paste
