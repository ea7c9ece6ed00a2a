// The key chords on the desktop: the X11 hooks on the hook thread as the program runs it,
// a test program with a focused entry as the application the user types into, and the
// user's own typing played through the server's physical keyboard device (so it does not
// come from the XTEST device that every program's injection uses).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "hotkey/hotkeys.h"
#include "platform/key_codes.h"
#include "platform_linux/x11_window_manager.h"
#include "platform_linux/xinput_hooks.h"
#include "runtime/channel.h"
#include "runtime/clock.h"
#include "settings/bindings.h"
#include "support/entry_window.h"
#include "support/eventually.h"
#include "support/process_log.h"
#include "support/chord_desk.h"
#include "support/user_keyboard.h"

// Last: the X11 headers define names (Status, None) that other headers use.
#include <X11/Xlib.h>

namespace tirnel::hotkey {
namespace {

using namespace std::chrono_literals;
using testing::EntryWindow;
using testing::Keyboard;

class KeyChords : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    desk_ = new testing::ChordDesk;
    ASSERT_EQ(desk_->missing(), "");
    entry_ = &desk_->entry();
    keyboard_ = &desk_->keyboard();
    hooks_ = &desk_->hooks();
    events_ = &desk_->events();
  }
  static void TearDownTestSuite() { delete desk_; }
  void SetUp() override {
    ASSERT_TRUE(entry_->set_text(""));
    entry_->forget_seen();
    set_idle();
  }

  // The events the hook thread sent since the last call; waits for at least `count`.
  static std::vector<std::string> events(std::size_t count) {
    std::vector<std::string> texts;
    while (texts.size() < count) {
      auto next = events_->recv_for(5s);
      if (!next) break;
      texts.push_back(to_text(*next));
    }
    while (auto more = events_->try_recv()) texts.push_back(to_text(*more));
    return texts;
  }

  // The key presses the entry window saw, up to the "a" typed as a marker after the keys
  // under test (by then it has seen everything before).
  static std::vector<std::string> keys_seen_then_mark() {
    keyboard_->user({"+a", "-a"});
    EXPECT_TRUE(entry_->wait_for("key a"));
    std::vector<std::string> keys;
    for (const std::string& line : entry_->seen()) {
      if (line.starts_with("key ") && line != "key a") keys.push_back(line.substr(4));
    }
    return keys;
  }

  static bool saw(const std::vector<std::string>& keys, const std::string& key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
  }

  static inline EntryWindow* entry_ = nullptr;
  static inline Keyboard* keyboard_ = nullptr;
  static inline testing::ChordDesk* desk_ = nullptr;
  static inline platform_linux::XInputHooks* hooks_ = nullptr;
  static inline runtime::Receiver<HotkeyEvent>* events_ = nullptr;
};

TEST_F(KeyChords, AChordsCompletingKeyReachesTheHookButNotTheFocusedProgram) {
  keyboard_->user({"+Shift_L", "+Alt_L", "+z", "-z", "-Alt_L", "-Shift_L"});
  EXPECT_EQ(events(1), std::vector<std::string>{"PasteLast"});
  const auto keys = keys_seen_then_mark();
  EXPECT_TRUE(saw(keys, "Shift_L")) << "the modifiers pressed before reach the program";
  EXPECT_FALSE(saw(keys, "z") || saw(keys, "Z"));
  EXPECT_EQ(entry_->seen().back(), "key a");
}

TEST_F(KeyChords, AKeyThatCompletesNoChordReachesTheProgramEvenWithAChordsModifiers) {
  keyboard_->user({"+Shift_L", "+Alt_L", "+q", "-q", "-Alt_L", "-Shift_L", "+w", "-w"});
  const auto keys = keys_seen_then_mark();
  EXPECT_TRUE(saw(keys, "Q"));
  EXPECT_TRUE(saw(keys, "w"));
  EXPECT_EQ(events(0), std::vector<std::string>{});
}

TEST_F(KeyChords, AHeldDictationStartsAndStopsAndItsModifiersReachTheProgram) {
  keyboard_->user({"+Control_L", "+Super_L"});
  EXPECT_EQ(events(1), std::vector<std::string>{"Start { mode: Dictate, locked: false }"});
  keyboard_->user({"-Super_L", "-Control_L"});
  EXPECT_EQ(events(1), std::vector<std::string>{"Stop"});
  const auto keys = keys_seen_then_mark();
  EXPECT_TRUE(saw(keys, "Control_L"));
  EXPECT_TRUE(saw(keys, "Super_L"));
}

TEST_F(KeyChords, AForeignKeyCancelsAHeldDictationAndReachesTheProgram) {
  keyboard_->user({"+Control_L", "+Super_L", "+q", "-q", "-Super_L", "-Control_L"});
  EXPECT_EQ(events(2), (std::vector<std::string>{"Start { mode: Dictate, locked: false }", "Cancel"}));
  EXPECT_TRUE(saw(keys_seen_then_mark(), "q"));
}

TEST_F(KeyChords, EscapeCancelsAHeldDictationAndIsSwallowedButReachesTheProgramWhenNothingRuns) {
  keyboard_->user({"+Escape", "-Escape"});
  EXPECT_TRUE(saw(keys_seen_then_mark(), "Escape")) << "no dictation runs";
  EXPECT_EQ(events(0), std::vector<std::string>{});

  entry_->forget_seen();
  keyboard_->user({"+Control_L", "+Super_L"});
  EXPECT_EQ(events(1), std::vector<std::string>{"Start { mode: Dictate, locked: false }"});
  ASSERT_TRUE(hooks_->wait_until_grabbed({platform::vk::control, platform::vk::win, platform::vk::escape}, 5s));
  keyboard_->user({"+Escape", "-Escape", "-Super_L", "-Control_L"});
  EXPECT_EQ(events(1), std::vector<std::string>{"Cancel"});
  EXPECT_FALSE(saw(keys_seen_then_mark(), "Escape"));
}

TEST_F(KeyChords, EscapeCancelsAHandsFreeDictationAndIsSwallowedAndTheFocusStays) {
  keyboard_->user({"+Control_L", "+Super_L", "+space", "-space", "-Super_L", "-Control_L"});
  EXPECT_EQ(events(2), (std::vector<std::string>{"Start { mode: Dictate, locked: false }", "Lock"}));
  // The lock grabs the cancel key on the hook thread; the user's Escape comes after that.
  ASSERT_TRUE(hooks_->wait_until_grabbed({platform::vk::escape}, 5s));
  keyboard_->user({"+Escape", "-Escape"});
  EXPECT_EQ(events(1), std::vector<std::string>{"Cancel"});
  EXPECT_FALSE(saw(keys_seen_then_mark(), "Escape"));
  // A program closes its popups and completion lists when it loses the focus: the keys taken
  // from it leave the focus with it.
  EXPECT_EQ(std::count(entry_->seen().begin(), entry_->seen().end(), "focus out"), 0);
}

TEST_F(KeyChords, SpaceLocksAHeldDictationAndIsSwallowed) {
  keyboard_->user({"+Control_L", "+Super_L", "+space", "-space", "-Super_L", "-Control_L"});
  EXPECT_EQ(events(2), (std::vector<std::string>{"Start { mode: Dictate, locked: false }", "Lock"}));
  keyboard_->user({"+Control_L", "+Super_L", "-Super_L", "-Control_L"});
  EXPECT_EQ(events(1), std::vector<std::string>{"Stop"});
  const auto keys = keys_seen_then_mark();
  EXPECT_FALSE(saw(keys, "space"));
  EXPECT_EQ(entry_->seen().back(), "key a");
}

TEST_F(KeyChords, TheChordsKeysFollowTheFocusToAnotherWindowAndBack) {
  // Whether the keys are grabbed on the window that has the focus, inside `top` (GTK gives
  // the focus to a small window of its own inside the top-level one).
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  platform_linux::X11WindowManager windows;
  auto keys_on_the_focus_inside = [&](unsigned long top) {
    return testing::eventually([&] {
      Window focus = None;
      int revert = 0;
      XGetInputFocus(display, &focus, &revert);
      return hooks_->key_window() == focus && windows.inside(focus, top);
    }, 5s);
  };
  {
    EntryWindow other;
    ASSERT_TRUE(other.ready()) << "the second entry window got no focus";
    ASSERT_TRUE(keys_on_the_focus_inside(other.window()));
    keyboard_->user({"+Shift_L", "+Alt_L", "+z", "-z", "-Alt_L", "-Shift_L", "+a", "-a"});
    EXPECT_EQ(events(1), std::vector<std::string>{"PasteLast"});
    ASSERT_TRUE(other.wait_for("key a"));
    for (const std::string& line : other.seen()) EXPECT_TRUE(line != "key z" && line != "key Z" && line != "focus out") << line;
  }
  // The window manager gives the focus back to the first window.
  ASSERT_TRUE(keys_on_the_focus_inside(entry_->window()));
  keyboard_->user({"+Shift_L", "+Alt_L", "+z", "-z", "-Alt_L", "-Shift_L"});
  EXPECT_EQ(events(1), std::vector<std::string>{"PasteLast"});
  const auto keys = keys_seen_then_mark();
  EXPECT_FALSE(saw(keys, "z") || saw(keys, "Z"));
  XCloseDisplay(display);
}

TEST_F(KeyChords, InjectedKeysPassEvenAsAChord) {
  keyboard_->injected({"+Shift_L", "+Alt_L", "+z", "-z", "-Alt_L", "-Shift_L"});
  EXPECT_TRUE(saw(keys_seen_then_mark(), "Z"));
  EXPECT_EQ(events(0), std::vector<std::string>{});
}

TEST_F(KeyChords, AKeyHeldBeyondTheChordStaysSwallowedThroughItsAutoRepeat) {
  keyboard_->user({"+Shift_L", "+Alt_L", "+z", "+z", "+z", "-z", "-Alt_L", "-Shift_L"});
  EXPECT_EQ(events(1), std::vector<std::string>{"PasteLast"});
  const auto keys = keys_seen_then_mark();
  EXPECT_FALSE(saw(keys, "z") || saw(keys, "Z"));
}

// Scroll Lock sits on no modifier in the default map; put there while the hooks run, it and
// the other locks, all on, must not let a chord's key through.
TEST_F(KeyChords, AChordIsSwallowedUnderEveryLockAfterScrollLockGetsAModifier) {
  testing::LogWatch log;
  ASSERT_TRUE(keyboard_->put_on_modifier("Scroll_Lock", Mod3MapIndex));
  for (int i = 0; i < 250 && log.new_lines().find("hook: the lock keys moved") == std::string::npos; ++i) {
    runtime::clock().sleep_for(20ms);
  }
  ASSERT_NE(log.new_lines().find("hook: the lock keys moved"), std::string::npos);
  for (unsigned locks : {Mod3Mask, LockMask | Mod2Mask | Mod3Mask}) {
    SCOPED_TRACE(locks);
    entry_->forget_seen();
    keyboard_->lock_modifiers(locks);
    keyboard_->user({"+Shift_L", "+Alt_L", "+z", "-z", "-Alt_L", "-Shift_L"});
    EXPECT_EQ(events(1), std::vector<std::string>{"PasteLast"});
    keyboard_->lock_modifiers(0);
    const auto keys = keys_seen_then_mark();
    EXPECT_FALSE(saw(keys, "z") || saw(keys, "Z"));
  }
  EXPECT_TRUE(keyboard_->put_on_modifier("Scroll_Lock", -1));
}

TEST_F(KeyChords, AMouseChordsButtonIsSwallowedAndOtherButtonsPass) {
  settings::Bindings bindings;
  bindings.paste_last = {platform::vk::shift, platform::vk::mouse_middle};
  set_bindings(bindings);
  // The hook thread grabs at its next turn; a probe grab racing it would take its place.
  ASSERT_TRUE(hooks_->wait_until_grabbed(bindings.paste_last, 5s));
  ASSERT_TRUE(keyboard_->button_grabbed(2, ShiftMask)) << "the hook thread did not grab the chord's button";
  keyboard_->move_into(entry_->window());
  keyboard_->user({"+Shift_L"});
  keyboard_->click(2);
  keyboard_->user({"-Shift_L"});
  EXPECT_EQ(events(1), std::vector<std::string>{"PasteLast"});
  // The window manager holds clicks into a window until it has raised it, so a later click
  // (not a key) marks the end of what the program can have received.
  keyboard_->click(3);
  EXPECT_TRUE(entry_->wait_for("button 3"));
  const auto& seen = entry_->seen();
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "button 2"), 0);
  keyboard_->user({"+Escape", "-Escape"});  // closes the entry's menu that button 3 opened
  set_bindings(settings::Bindings{});
}

// Runs the hooks' loop on a thread; whether it ended within five seconds.
bool loop_ends(platform_linux::XInputHooks& hooks) {
  std::promise<void> ended;
  auto done = ended.get_future();
  std::thread loop([&] {
    hooks.run_loop(30s, [] {});
    ended.set_value();
  });
  const bool in_time = done.wait_for(5s) == std::future_status::ready;
  if (!in_time) hooks.quit();
  loop.join();
  return in_time;
}

TEST(XInputHooksLifetime, AQuitBeforeTheLoopStartsEndsIt) {
  platform_linux::XInputHooks hooks;
  ASSERT_TRUE(hooks.install_keyboard([](const platform::KeyHookEvent&) { return false; }));
  hooks.quit();
  EXPECT_TRUE(loop_ends(hooks));
  hooks.remove_hooks();
}

TEST(XInputHooksLifetime, WithoutADisplayInstallsFailAndQuittingAndEndingStaySafe) {
  const std::string display = std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY") : "";
  setenv("DISPLAY", ":65000", 1);
  {
    platform_linux::XInputHooks hooks;
    EXPECT_FALSE(hooks.install_keyboard([](const platform::KeyHookEvent&) { return false; }));
    EXPECT_FALSE(hooks.install_mouse([](const platform::MouseHookEvent&) { return false; }));
    hooks.set_swallow_chords({{platform::vk::shift, platform::vk::z}});
    EXPECT_FALSE(hooks.key_down(platform::vk::z));
    hooks.quit();
    EXPECT_TRUE(loop_ends(hooks));
    hooks.remove_hooks();
  }
  {
    platform_linux::XInputHooks never_run;
    EXPECT_FALSE(never_run.install_keyboard([](const platform::KeyHookEvent&) { return false; }));
  }
  setenv("DISPLAY", display.c_str(), 1);
}

}  // namespace
}  // namespace tirnel::hotkey
