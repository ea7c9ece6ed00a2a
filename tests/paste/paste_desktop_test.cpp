// Pasting and copying into another program on the desktop, and that program as the
// application in front: a test program with a focused text entry is the other side, and the
// real backends (XTest keys, GTK's clipboard served from a GTK loop of the test's own, the
// window manager's view) are the process's services.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "paste/clipboard_paste.h"
#include "paste/foreground.h"
#include "platform/clipboard.h"
#include "platform_linux/desktop_input.h"
#include "platform_linux/x11_window_manager.h"
#include "runtime/clock.h"
#include "support/entry_window.h"
#include "support/eventually.h"
#include "support/gtk_loop.h"
#include "support/large_picture.h"

// Last: the X11 headers define names (Status, None) that other headers use.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "support/clipboard_manager.h"
#include "support/slow_clipboard_owner.h"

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

// A program slow to give what it copied, however slow within reason: its text is saved first
// and comes back after a paste and after a copy, whatever of its other formats came too late.
struct SlowOwner {
  std::chrono::milliseconds delay;
  std::vector<platform::ClipboardFormat> formats;
};

const SlowOwner slow_owners[] = {
    {700ms, {{"text/html", "<b>the user's</b> own"}, {"image/png", std::string("\x89PNG\r\n\x1a\n", 8)}}},
    {800ms, {{"text/html", "<b>the user's</b> own"}, {"image/png", "png"}, {"application/rtf", "{\\rtf1 own}"}}},
    {900ms, {{"text/html", "<b>the user's</b> own"}, {"image/png", "png"}}},
};

TEST_F(Paste, TheTextOfASlowOwnerComesBackAfterAPasteAndACopy) {
  for (const SlowOwner& slow : slow_owners) {
    SCOPED_TRACE(std::to_string(slow.delay.count()) + " ms late");
    {
      testing::SlowClipboardOwner owner(users_text, slow.formats, slow.delay);
      ASSERT_TRUE(owner.owner());
      ASSERT_TRUE(entry_->set_text(""));
      const auto started = std::chrono::steady_clock::now();
      ASSERT_TRUE(paste_with_keys("dictated words", false));
      EXPECT_LT(std::chrono::steady_clock::now() - started, 2s) << "the save outlasted its bound";
      EXPECT_TRUE(entry_->wait_for("text dictated words"));
      EXPECT_EQ(clipboard_becomes(users_text), users_text);
    }
    {
      testing::SlowClipboardOwner owner(users_text, slow.formats, slow.delay);
      ASSERT_TRUE(entry_->select_text("a selected sentence"));
      EXPECT_EQ(copy_selection(), "a selected sentence");
      EXPECT_EQ(clipboard_becomes(users_text), users_text);
    }
  }
}

// An owner that never answers holds the paste up for the save's bound only; nothing of its
// clipboard could be kept.
TEST_F(Paste, AnOwnerThatNeverAnswersHoldsThePasteUpForTheSavesBoundOnly) {
  testing::SlowClipboardOwner owner(users_text, slow_owners[0].formats, 1h);
  ASSERT_TRUE(owner.owner());
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(paste_with_keys("dictated words", false));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
  EXPECT_TRUE(entry_->wait_for("text dictated words"));
}

// The quit comes while the save of a slow owner's clipboard is under way: the save ends soon,
// the paste writes nothing, presses nothing, and the clipboard stays the owner's.
TEST_F(Paste, AQuitDuringASlowSaveLeavesTheOwnersClipboardUntouched) {
  testing::SlowClipboardOwner owner(users_text, slow_owners[2].formats, slow_owners[2].delay);
  ASSERT_TRUE(owner.owner());
  auto pasted = std::async(std::launch::async, [] { return paste_with_keys("dictated words", false); });
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (owner.asked() == 0 && std::chrono::steady_clock::now() < deadline) runtime::clock().sleep_for(1ms);
  ASSERT_GT(owner.asked(), 0) << "the paste never asked for the clipboard";
  {
    const LendingStopped stopped;
    const auto quit_at = std::chrono::steady_clock::now();
    restore_pending_clipboard();
    EXPECT_LT(std::chrono::steady_clock::now() - quit_at, 500ms) << "the quit waited for the whole save";
    const auto result = pasted.get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Tirnel is quitting, so nothing was pasted.");
  }
  EXPECT_TRUE(owner.owner()) << "the clipboard was taken from its owner";
  EXPECT_FALSE(entry_->wait_for("text dictated words", 300ms)) << "the paste went on after the quit";
}

// A clipboard manager that takes every new content over, the pasted text and the user's alike,
// ignoring the mark: the user's text is what it holds once the paste is over, unless the user
// copied another text meanwhile.
TEST_F(Paste, BesideAManagerThatTakesEveryContentOverTheUsersTextComesBack) {
  testing::ClipboardManager manager(testing::ClipboardManager::Keeps::every_new_content);
  ASSERT_TRUE(platform::clipboard().write_text(users_text, platform::ClipboardUse::keep));
  ASSERT_TRUE(testing::eventually([&] { return manager.taken_over() == 1; }, 5s)) << "the manager took nothing over";
  ASSERT_TRUE(paste_with_keys("dictated words", false));
  EXPECT_TRUE(entry_->wait_for("text dictated words"));
  EXPECT_TRUE(testing::eventually([&] { return manager.taken_over() >= 3; }, 5s))
      << "the manager did not take over both the pasted text and the user's";
  EXPECT_EQ(clipboard_becomes(users_text), users_text);
  // Nothing written over it afterwards.
  runtime::clock().sleep_for(400ms);
  EXPECT_EQ(entry_->clipboard(), users_text);

  // The user copies in the 300 ms before the restore.
  ASSERT_TRUE(paste_with_keys(" and more", false));
  EXPECT_TRUE(entry_->wait_for("text dictated words and more"));
  ASSERT_TRUE(entry_->copy("copied meanwhile"));
  runtime::clock().sleep_for(400ms);
  EXPECT_EQ(entry_->clipboard(), "copied meanwhile");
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
