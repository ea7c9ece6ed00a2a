// Key injection on the desktop while the keyboard map changes under it: characters no key
// carries go through a borrowed key, and a map another program changed is followed, so the
// text that arrives in a program is the text that was typed.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform_linux/xtest_injection.h"
#include "support/entry_window.h"
#include "support/focus_report.h"

// Last: the X11 headers define names (Status, None) that other headers use.
#include <X11/Xlib.h>

namespace tirnel::platform_linux {
namespace {

std::vector<platform::KeyInput> typed(const std::u16string& text) {
  std::vector<platform::KeyInput> keys;
  for (char16_t unit : text) {
    keys.push_back({platform::KeyInput::Kind::unicode, static_cast<std::uint16_t>(unit), false});
    keys.push_back({platform::KeyInput::Kind::unicode, static_cast<std::uint16_t>(unit), true});
  }
  return keys;
}

// Another program's view of the keyboard map, which it changes as it likes.
class OtherProgram {
 public:
  OtherProgram() : display_(XOpenDisplay(nullptr)) {}
  ~OtherProgram() {
    for (auto& [keycode, keysyms] : changed_) set(keycode, keysyms);
    XCloseDisplay(display_);
  }
  KeyCode key_of(const char* keysym) { return XKeysymToKeycode(display_, XStringToKeysym(keysym)); }
  std::vector<KeySym> keysyms_of(KeyCode keycode) {
    KeySym* keysyms = XGetKeyboardMapping(display_, keycode, 1, &per_key_);
    std::vector<KeySym> out(keysyms, keysyms + per_key_);
    XFree(keysyms);
    return out;
  }
  // The key carries `keysym` with and without Shift, until this object goes.
  void map(KeyCode keycode, const char* keysym) {
    if (!changed_.contains(keycode)) changed_[keycode] = keysyms_of(keycode);
    const KeySym symbol = XStringToKeysym(keysym);
    set(keycode, {symbol, symbol});
  }

 private:
  void set(KeyCode keycode, std::vector<KeySym> keysyms) {
    XChangeKeyboardMapping(display_, keycode, static_cast<int>(keysyms.size()), keysyms.data(), 1);
    XSync(display_, False);
  }

  Display* display_;
  int per_key_ = 0;
  std::map<KeyCode, std::vector<KeySym>> changed_;
};

class XTestInjectionMapping : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(entry_.ready()) << "the entry window got no focus\n" << tirnel::testing::focus_report(); }

  // Types `text` into the emptied entry and answers whether the entry came to hold `text`.
  bool arrives(const std::u16string& text, const std::string& utf8) {
    if (!entry_.set_text("")) return false;
    const auto keys = typed(text);
    if (!injection_.send_keys(keys)) return false;
    return entry_.wait_for("text " + utf8);
  }

  testing::EntryWindow entry_;
  OtherProgram other_;
  XTestInjection injection_;
};

TEST_F(XTestInjectionMapping, TextArrivesAfterAnotherProgramChangesTheMap) {
  ASSERT_TRUE(arrives(u"aé", "aé")) << "é has no key: it goes through a borrowed one";

  // The key of "q" now types "ü", and the key the injection borrowed for "é" is taken for "ß".
  const KeyCode q = other_.key_of("q");
  const KeyCode borrowed = other_.key_of("eacute");
  ASSERT_NE(q, 0);
  ASSERT_NE(borrowed, 0);
  other_.map(q, "udiaeresis");
  other_.map(borrowed, "ssharp");
  EXPECT_TRUE(arrives(u"qü", "qü")) << "q now has no key, ü has q's";
  EXPECT_TRUE(arrives(u"ñ", "ñ"));
  EXPECT_EQ(other_.keysyms_of(borrowed).front(), XStringToKeysym("ssharp")) << "the other program's key was kept";
}

}  // namespace
}  // namespace tirnel::platform_linux
