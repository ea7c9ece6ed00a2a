// Pasting, typing, a letter chord and edit commands under keyboard layouts whose first group is not
// Latin, or whose Latin letters sit elsewhere or only on the Shift level, set with setxkbmap
// inside the private session: a GTK entry is the program in front,
// the user's keys come through the server's physical keyboard device, and the paste, the
// chords and the edit commands run on the real X11 backends.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "hotkey/hotkeys.h"
#include "paste/clipboard_paste.h"
#include "paste/edit_command.h"
#include "paste/keys.h"
#include "platform/clipboard.h"
#include "platform_linux/gtk_clipboard.h"
#include "platform_linux/xtest_injection.h"
#include "support/entry_window.h"
#include "support/eventually.h"
#include "support/gtk_loop.h"
#include "support/chord_desk.h"
#include "support/user_keyboard.h"
#include "text/characters.h"

// Last: the X11 headers define names (Status, None) that other headers use.
#include "support/keyboard_layout.h"
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

namespace tirnel::paste {
namespace {

using namespace std::chrono_literals;
using platform_linux::GtkClipboard;
using platform_linux::XTestInjection;
using testing::EntryWindow;
using testing::Keyboard;
using testing::LayoutKept;
using testing::Groups;
using testing::groups;
using testing::lock_group;
using testing::set_layout;

constexpr const char* entry_program = "tirnel_test_entry_window";

// The keys the entry saw before the Right arrow the user presses as a marker.
std::vector<std::string> keys_seen_then_mark(EntryWindow& entry, Keyboard& keyboard) {
  keyboard.user({"+Right", "-Right"});
  EXPECT_TRUE(entry.wait_for("key Right"));
  std::vector<std::string> keys;
  for (const std::string& line : entry.seen()) {
    if (line.starts_with("key ") && line != "key Right") keys.push_back(line.substr(4));
  }
  return keys;
}

std::optional<std::string> clipboard_text() {
  auto read = platform::clipboard().read_text();
  return read ? *read : std::nullopt;
}

struct Layout {
  const char* layouts;
  int group;  // the one the user has switched to
  const char* z_place = "AB01";  // of the key that gives z (or stands for it) in that group
  const char* c_place_gives = "c";  // the key at C's place on a US keyboard, in that group
};

std::string layout_name(const ::testing::TestParamInfo<Layout>& info) {
  std::string name = info.param.layouts;
  std::replace(name.begin(), name.end(), ',', '_');
  return name + "_group" + std::to_string(info.param.group + 1);
}

class KeyboardLayouts : public ::testing::TestWithParam<Layout> {
 protected:
  static void SetUpTestSuite() {
    layout_ = new LayoutKept;
    ASSERT_TRUE(testing::gtk_loop().ok()) << "no display";
    clipboard_ = new GtkClipboard;
    use_clipboard_ = new platform::ScopedClipboard(*clipboard_);
    injection_ = new XTestInjection;
    use_injection_ = new platform::ScopedKeyInjection(*injection_);
    desk_ = new testing::ChordDesk;
    ASSERT_EQ(desk_->missing(), "");
    entry_ = &desk_->entry();
    keyboard_ = &desk_->keyboard();
    events_ = &desk_->events();
  }
  static void TearDownTestSuite() {
    delete desk_;
    delete use_injection_;
    delete injection_;
    delete use_clipboard_;
    delete clipboard_;
    delete layout_;
  }
  void SetUp() override {
    ASSERT_TRUE(set_layout(GetParam().layouts));
    // A new layout leaves the locked group as it was.
    lock_group(GetParam().group);
    ASSERT_EQ(groups().locked, GetParam().group);
    ASSERT_TRUE(entry_->set_text(""));
    ASSERT_TRUE(platform::clipboard().write_text("the user's own", platform::ClipboardUse::keep));
    entry_->forget_seen();
    // Drained through a variable: GCC 12 takes `while (events_->try_recv())` for a read of
    // uninitialised memory.
    for (auto event = events_->try_recv(); event; event = events_->try_recv()) {}
  }

  static inline LayoutKept* layout_ = nullptr;
  static inline GtkClipboard* clipboard_ = nullptr;
  static inline platform::ScopedClipboard* use_clipboard_ = nullptr;
  static inline XTestInjection* injection_ = nullptr;
  static inline platform::ScopedKeyInjection* use_injection_ = nullptr;
  static inline EntryWindow* entry_ = nullptr;
  static inline Keyboard* keyboard_ = nullptr;
  static inline testing::ChordDesk* desk_ = nullptr;
  static inline runtime::Receiver<hotkey::HotkeyEvent>* events_ = nullptr;
};

// The program started under the layout; the edit commands below go through an injection that
// was there before the layout came, and the chords through hooks that were.
TEST_P(KeyboardLayouts, APasteLandsAndTheUsersGroupStays) {
  XTestInjection started_here;
  platform::ScopedKeyInjection use_it(started_here);
  ASSERT_TRUE(paste_with_keys("Привет, Tirnel", false));
  EXPECT_TRUE(entry_->wait_for("text Привет, Tirnel"));
  const Groups after = groups();
  EXPECT_EQ(after.locked, GetParam().group);
  EXPECT_EQ(after.effective, GetParam().group);
}

TEST_P(KeyboardLayouts, TheLetterChordFiresOnItsKeyAndTheKeyIsSwallowed) {
  const std::string z = GetParam().z_place;
  const std::vector<std::string> chord = {"+Shift_L", "+Alt_L", "+<" + z + ">", "-<" + z + ">", "-Alt_L", "-Shift_L"};
  // The hook thread reads the new map when the server reports it: until then the chord's key
  // may still be the old map's.
  ASSERT_TRUE(testing::eventually(
      [&] {
        keyboard_->user(chord);
        auto event = events_->recv_for(200ms);
        return event && hotkey::to_text(*event) == "PasteLast";
      },
      5s))
      << "Shift+Alt and the key of Z sent no PasteLast";
  // A try pressed before the key was grabbed reached the program: its keys are read out first.
  (void)keys_seen_then_mark(*entry_, *keyboard_);
  ASSERT_TRUE(entry_->set_text(""));
  entry_->forget_seen();
  keyboard_->user(chord);
  auto event = events_->recv_for(5s);
  ASSERT_TRUE(event);
  EXPECT_EQ(hotkey::to_text(*event), "PasteLast");
  for (const std::string& key : keys_seen_then_mark(*entry_, *keyboard_)) {
    EXPECT_TRUE(key == "Shift_L" || key == "Alt_L" || key == "Meta_L") << key << " reached the program";
  }
}

TEST_P(KeyboardLayouts, EditCommandsWithLettersReachTheProgramAndTheUsersKeysStay) {
  ASSERT_TRUE(entry_->set_text("some words"));
  auto selected = run_edit_command(EditCommand::SelectAll, entry_program, std::nullopt);
  ASSERT_TRUE(selected) << selected.error();
  EXPECT_EQ(*selected, "Selected all");
  auto copied = run_edit_command(EditCommand::CopyThat, entry_program, std::nullopt);
  ASSERT_TRUE(copied) << copied.error();
  EXPECT_TRUE(testing::eventually([] { return clipboard_text() == "some words"; }, 5s, 20ms))
      << "the clipboard holds " << clipboard_text().value_or("nothing");
  EXPECT_EQ(groups().locked, GetParam().group);
  // A letter the layout lacks went to the key of its place for the chord alone.
  ASSERT_TRUE(entry_->set_text(""));
  keyboard_->user({"+<AB03>", "-<AB03>"});
  EXPECT_TRUE(entry_->wait_for(std::string("text ") + GetParam().c_place_gives)) << entry_->seen().back();
}

// Virtual keys pressed alone type what their codes name, whichever level of which group of the
// layout has it.
TEST_P(KeyboardLayouts, VirtualKeysTypeTheirOwnCharacters) {
  KeySequence keys;
  for (std::uint16_t vk : {'1', '2', 'V', 'Z'}) {
    keys.push_back(key_down(vk));
    keys.push_back(key_up(vk));
  }
  ASSERT_TRUE(send_keys(keys));
  EXPECT_TRUE(entry_->wait_for("text 12vz")) << entry_->seen().back();
  EXPECT_EQ(groups().locked, GetParam().group);
}

// A line break and a tab are the Return and Tab keys: the entry is activated and the focus
// moves on.
TEST_P(KeyboardLayouts, ALineBreakAndATabArriveAsReturnAndTab) {
  ASSERT_TRUE(type_text("a\nb\tc"));
  EXPECT_TRUE(entry_->wait_for("key Tab")) << ::testing::PrintToString(entry_->seen());
  const auto& seen = entry_->seen();
  const auto at = [&](const std::string& line) { return std::find(seen.begin(), seen.end(), line) - seen.begin(); };
  EXPECT_LT(at("text a"), at("key Return"));
  EXPECT_LT(at("key Return"), at("activate"));
  EXPECT_LT(at("activate"), at("key b"));
  ASSERT_TRUE(entry_->set_text(""));
}

// Letters the layout has and letters it lacks, some of them twice: each lacking one goes
// through a spare key of its own, which a program may read only after later ones went out.
TEST_P(KeyboardLayouts, TypedTextArrivesAsTyped) {
  ASSERT_TRUE(type_text("Grüße, Привет, Tirnel"));
  EXPECT_TRUE(entry_->wait_for("text Grüße, Привет, Tirnel")) << entry_->seen().back();
}

// Caps Lock (and NumLock beside it) locked by the user: the text arrives as asked, in both
// cases, and the user's locks are there again afterwards.
TEST_P(KeyboardLayouts, TypedTextArrivesAsTypedWhateverIsLocked) {
  const unsigned locks = LockMask | Mod2Mask;
  keyboard_->lock_modifiers(locks);
  const auto typed = type_text("Hello World, Tirnel: Grüße, ПРИВЕТ, Привет");
  const unsigned locked = keyboard_->locked_modifiers();
  keyboard_->lock_modifiers(0);
  ASSERT_TRUE(typed) << typed.error();
  EXPECT_TRUE(entry_->wait_for("text Hello World, Tirnel: Grüße, ПРИВЕТ, Привет")) << entry_->seen().back();
  EXPECT_EQ(locked & locks, locks);
}

INSTANTIATE_TEST_SUITE_P(Layouts, KeyboardLayouts,
                         ::testing::Values(Layout{"us", 0}, Layout{"ru", 0, "AB01", "с"}, Layout{"ru,us", 0, "AB01", "с"},
                                           Layout{"gr", 0, "AB01", "ψ"}, Layout{"us,ru", 1, "AB01", "с"},
                                           Layout{"il", 0, "AB01", "ב"}, Layout{"us,de", 1, "AD06"},
                                           Layout{"fr", 0, "AD02"}),
                         layout_name);

// Every key that carries no keysym gets one.
void take_every_spare_key(Keyboard& keyboard) {
  Display* display = XOpenDisplay(nullptr);
  for (int keycode : keyboard.spare_keys()) {
    KeySym taken[2] = {XK_F35, XK_F35};
    XChangeKeyboardMapping(display, keycode, 2, taken, 1);
  }
  XSync(display, False);
  XCloseDisplay(display);
}

// With every spare key taken, a text with characters the layout lacks is a failure and not one
// of its keys goes out; a paste still lands, its V on the key of V's place, which is no spare
// key.
TEST(KeyboardLayoutWithoutSpareKeys, ATextThatCantBeTypedFailsAndTypesNothingWhileAPasteLands) {
  ASSERT_TRUE(testing::gtk_loop().ok()) << "no display";
  GtkClipboard clipboard;
  platform::ScopedClipboard use_clipboard(clipboard);
  XTestInjection injection;
  platform::ScopedKeyInjection use_injection(injection);
  EntryWindow entry;
  ASSERT_TRUE(entry.ready()) << "the entry window got no focus";
  Keyboard keyboard;
  ASSERT_TRUE(keyboard.ready()) << "no Xvfb keyboard device";
  LayoutKept kept;
  ASSERT_TRUE(set_layout("ru"));
  take_every_spare_key(keyboard);
  ASSERT_TRUE(platform::clipboard().write_text("the user's own", platform::ClipboardUse::keep));
  entry.forget_seen();

  const auto typed = type_text("Tirnel, привет");
  ASSERT_FALSE(typed);
  EXPECT_NE(typed.error().find("no spare key"), std::string::npos) << typed.error();
  EXPECT_EQ(keys_seen_then_mark(entry, keyboard), std::vector<std::string>{}) << "a part of the text went out";
  ASSERT_TRUE(paste_with_keys("pressable", false));
  EXPECT_TRUE(entry.wait_for("text pressable")) << entry.seen().back();
  EXPECT_TRUE(testing::eventually([] { return clipboard_text() == "the user's own"; }, 5s, 20ms));
}

// A GTK entry in front, and the layout given back afterwards.
class KeyboardLayoutSpareKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::gtk_loop().ok()) << "no display";
    entry_.emplace();
    ASSERT_TRUE(entry_->ready()) << "the entry window got no focus";
  }

  std::optional<EntryWindow> entry_;
  Keyboard keyboard_;
  LayoutKept kept_;
};

// Latin letters typed under the Russian group of "us,ru" go through spare keys, more of them than
// there are spare keys, a few at a time: the keys borrowed for the first are taken again for
// the later ones, and every borrowed key carries nothing again once the injection ends.
TEST_F(KeyboardLayoutSpareKeys, BorrowedKeysAreTakenAgainAndGivenBackAtTheEnd) {
  EntryWindow& entry = *entry_;
  ASSERT_TRUE(set_layout("us,ru"));
  lock_group(1);
  const std::vector<int> spare = keyboard_.spare_keys();
  ASSERT_FALSE(spare.empty());
  // Lower-case Latin letters, then Latin Extended-A: none of them on a key of the Russian group.
  std::vector<std::string> letters;
  auto add = [&](char32_t c) { text::append_character(letters.emplace_back(), c); };
  for (char32_t c = U'a'; c <= U'z'; ++c) add(c);
  for (char32_t c = 0x100; c < 0x180; ++c) add(c);
  const std::size_t batch = std::max<std::size_t>(1, spare.size() / 2);
  ASSERT_GT(letters.size(), spare.size() + batch) << "too many spare keys for the test's letters";
  {
    XTestInjection injection;
    platform::ScopedKeyInjection use_injection(injection);
    for (std::size_t at = 0; at < spare.size() + batch; at += batch) {
      std::string text;
      for (std::size_t i = at; i < at + batch; ++i) text += letters[i];
      ASSERT_TRUE(entry.set_text(""));
      const auto typed = type_text(text);
      ASSERT_TRUE(typed) << typed.error() << " (at letter " << at << ")";
      ASSERT_TRUE(entry.wait_for("text " + text)) << entry.seen().back();
    }
    EXPECT_EQ(groups().locked, 1);
  }
  EXPECT_EQ(keyboard_.spare_keys(), spare) << "a borrowed key kept its keysym after the injection ended";
}

// A program that answers pings stops (here by a signal) while a text of several parts goes to it:
// it gets the first part, whose keys keep what they gave, and no more, and the typing says so.
TEST_F(KeyboardLayoutSpareKeys, AProgramThatStopsAnsweringGetsTheFirstPartAndNoMore) {
  EntryWindow& entry = *entry_;
  ASSERT_TRUE(set_layout("ru"));
  XTestInjection injection;
  platform::ScopedKeyInjection use_injection(injection);
  // Latin Extended-A, of which ru has none: two letters to a spare key in each part.
  std::vector<std::string> letters;
  for (char32_t c = 0x100; c < 0x17F; ++c) text::append_character(letters.emplace_back(), c);
  const std::size_t first_part = 2 * keyboard_.spare_keys().size();
  ASSERT_GT(letters.size(), first_part);
  std::string text, typed_first;
  for (std::size_t i = 0; i < letters.size(); ++i) (i < first_part ? typed_first : text) += letters[i];
  text = typed_first + text;
  ASSERT_TRUE(entry.set_text(""));
  ASSERT_EQ(kill(entry.pid(), SIGSTOP), 0);
  const auto typed = type_text(text);
  ASSERT_EQ(kill(entry.pid(), SIGCONT), 0);
  ASSERT_FALSE(typed);
  EXPECT_EQ(typed.error(), "The program in front stopped reading its keys, so only part of the text was typed.");
  EXPECT_TRUE(entry.wait_for("text " + typed_first)) << entry.seen().back();
}

// Counts the changes of the keyboard map that every client of the display is told of, as a
// client that knows nothing of the keyboard extension is: one MappingNotify each.
class MappingChanges {
 public:
  MappingChanges() : connection_(xcb_connect(nullptr, nullptr)) { round_trip(); }
  ~MappingChanges() { xcb_disconnect(connection_); }
  MappingChanges(const MappingChanges&) = delete;
  MappingChanges& operator=(const MappingChanges&) = delete;

  // Since it was made, up to what the server has done by now.
  int count() {
    round_trip();
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
      if ((event->response_type & 0x7f) == XCB_MAPPING_NOTIFY &&
          reinterpret_cast<xcb_mapping_notify_event_t*>(event)->request != XCB_MAPPING_POINTER) {
        ++count_;
      }
      std::free(event);
    }
    return count_;
  }

 private:
  // The events the server sent before its answer are read with it.
  void round_trip() { std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)); }

  xcb_connection_t* connection_;
  int count_ = 0;
};

// However long a text and however many of its characters the layout lacks, typing it changes the
// keyboard map a few times at most: what the layout has with Shift goes out with Shift, and the
// rest through spare keys, as many at once as there are, each batch mapped in one change.
TEST(KeyboardMapChanges, ATextOfAnyLengthChangesTheMapAFewTimesAtMost) {
  ASSERT_TRUE(testing::gtk_loop().ok()) << "no display";
  EntryWindow entry;
  ASSERT_TRUE(entry.ready()) << "the entry window got no focus";
  Keyboard keyboard;
  ASSERT_TRUE(keyboard.ready()) << "no Xvfb keyboard device";
  LayoutKept kept;
  // The spare keys hold two characters each; a batch of them is one change.
  const std::size_t room = 2 * keyboard.spare_keys().size();
  auto batches = [&](std::size_t lacking) { return static_cast<int>((lacking + room - 1) / room); };
  // Under ru it lacks 31 characters: the Latin letters, lower-case and three capitals, ü and ß.
  const std::string fox = "Hello Grüße, Привет, Tirnel: the quick brown fox jumps over the lazy dog";
  ASSERT_GE(room, 31u) << "too few spare keys for the test's text";
  std::string fox_again;
  for (int i = 0; i < 8; ++i) fox_again += fox + " ";
  // Latin Extended-A: more letters than the spare keys hold, several times over.
  std::string extended;
  for (char32_t c = 0x100; c < 0x17F; ++c) text::append_character(extended, c);
  struct Case {
    const char* layouts;
    std::string text;
    int changes;  // at most
  };
  const Case cases[] = {
      {"us", "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG? ~!@#$%^&*()_+{}|:\"<>", 0},
      {"ru", fox, batches(31)},
      {"ru", fox_again, batches(31)},
      {"ru", extended, batches(0x7F)},
      {"il", "Tirnel, HELLO: שלום!", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.layouts) + ": " + c.text);
    ASSERT_TRUE(set_layout(c.layouts));
    XTestInjection injection;
    platform::ScopedKeyInjection use_injection(injection);
    ASSERT_TRUE(entry.set_text(""));
    entry.forget_seen();
    // A key of the user's first, so that the count always holds the server's switch to the
    // typing device: it tells of the switch as of a change, twice (of the keyboard and of the
    // device that typed last).
    keyboard.user({"+Right", "-Right"});
    MappingChanges changes;
    const auto typed = type_text(c.text);
    ASSERT_TRUE(typed) << typed.error();
    EXPECT_TRUE(entry.wait_for("text " + c.text)) << entry.seen().back();
    EXPECT_LE(changes.count(), 2 * (c.changes + 1));
  }
}

// A switch of group moves a letter chord to the key that gives its letter in the new group; the
// key that gave it before reaches the program.
TEST(KeyboardGroupSwitch, TheLetterChordFollowsTheGroupInForce) {
  ASSERT_TRUE(testing::gtk_loop().ok()) << "no display";
  LayoutKept kept;
  ASSERT_TRUE(set_layout("us,de"));
  lock_group(0);
  testing::ChordDesk desk;
  ASSERT_EQ(desk.missing(), "");
  auto chord = [](const std::string& place) {
    return std::vector<std::string>{"+Shift_L", "+Alt_L", "+<" + place + ">", "-<" + place + ">", "-Alt_L", "-Shift_L"};
  };
  struct Step {
    int group;
    const char* z;      // the key that gives z in the group
    const char* other;  // the key that gave z in the other group, and gives y here
  };
  for (const Step& step : {Step{1, "AD06", "AB01"}, Step{0, "AB01", "AD06"}, Step{1, "AD06", "AB01"}}) {
    lock_group(step.group);
    EXPECT_TRUE(testing::eventually(
        [&] {
          desk.keyboard().user(chord(step.z));
          auto event = desk.events().recv_for(200ms);
          return event && hotkey::to_text(*event) == "PasteLast";
        },
        5s))
        << "Shift+Alt and " << step.z << " sent no PasteLast in group " << step.group + 1;
    (void)keys_seen_then_mark(desk.entry(), desk.keyboard());
    desk.entry().forget_seen();
    desk.keyboard().user(chord(step.other));
    const std::vector<std::string> seen = keys_seen_then_mark(desk.entry(), desk.keyboard());
    EXPECT_NE(std::find(seen.begin(), seen.end(), "Y"), seen.end())
        << step.other << " was swallowed in group " << step.group + 1 << ": " << ::testing::PrintToString(seen);
  }
}

}  // namespace
}  // namespace tirnel::paste
