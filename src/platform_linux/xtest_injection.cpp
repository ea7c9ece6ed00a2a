#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>

// Xlib names the X protocol's status type Status, as the program names its results.
#undef Status

#include "platform_linux/xtest_injection.h"

#include <fmt/format.h>

#include <algorithm>

namespace tirnel::platform_linux {
namespace {

KeySym keysym_of_character(char32_t character) {
  // The control characters a text keeps are keys of their own: a keysym below 0x20 is none.
  if (character == U'\n' || character == U'\r') return XK_Return;
  if (character == U'\t') return XK_Tab;
  if (character < 0x100) return character;
  return 0x01000000 | character;
}

}  // namespace

XTestInjection::XTestInjection() : display_(XOpenDisplay(nullptr)) {
  if (display_ == nullptr) return;
  xkb_event_ = select_keyboard_map_changes(display_);
  keymap_ = X11KeyMap(display_);
}

void XTestInjection::follow_mapping_changes() {
  bool changed = false;
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    if (event.type == MappingNotify) XRefreshKeyboardMapping(&event.xmapping);
    if (is_keyboard_map_change(event, xkb_event_)) changed = true;
  }
  // Another program may have moved keys, or taken the borrowed key for itself.
  if (changed) keymap_ = X11KeyMap(display_);
}

XTestInjection::~XTestInjection() {
  if (display_ == nullptr) return;
  // The borrowed keys that still carry what they were given get nothing again.
  for (const Borrowed& key : borrowed_) {
    int per_key = 0;
    KeySym* now = XGetKeyboardMapping(display_, static_cast<KeyCode>(key.keycode), 1, &per_key);
    if (now != nullptr && per_key > 0 && now[0] == key.keysym) {
      KeySym none[2] = {NoSymbol, NoSymbol};
      XChangeKeyboardMapping(display_, static_cast<int>(key.keycode), 2, none, 1);
    }
    if (now != nullptr) XFree(now);
  }
  XCloseDisplay(display_);
}

std::optional<unsigned> XTestInjection::borrow(unsigned long lower, unsigned long upper,
                                               const std::vector<unsigned>& in_use) {
  // A free key, else the borrowed key used longest ago that still carries what it was given
  // (another program may have taken it) and that this batch does not press.
  std::optional<unsigned> keycode;
  const auto& spare = keymap_.unbound_keycodes();
  if (!spare.empty()) keycode = spare.back();
  for (auto key = borrowed_.begin(); !keycode && key != borrowed_.end();) {
    if (keymap_.keysym_of(key->keycode) != key->keysym) {
      key = borrowed_.erase(key);
    } else if (std::find(in_use.begin(), in_use.end(), key->keycode) != in_use.end()) {
      ++key;
    } else {
      keycode = key->keycode;
      borrowed_.erase(key);
    }
  }
  if (!keycode) return std::nullopt;
  KeySym both[2] = {lower, upper};
  // It keeps the keysym until it is needed for another: a program reads a changed map only
  // when it handles the key, and a key given back at once was seen to arrive without any.
  XChangeKeyboardMapping(display_, static_cast<int>(*keycode), 2, both, 1);
  XSync(display_, False);
  borrowed_.push_back({*keycode, lower});
  keymap_ = X11KeyMap(display_);
  return keycode;
}

void XTestInjection::used(unsigned keycode) {
  auto key = std::find_if(borrowed_.begin(), borrowed_.end(), [&](const Borrowed& b) { return b.keycode == keycode; });
  if (key == borrowed_.end()) return;
  const Borrowed again = *key;
  borrowed_.erase(key);
  borrowed_.push_back(again);
}

runtime::Status XTestInjection::send_keys(std::span<const platform::KeyInput> batch) {
  std::lock_guard lock(mutex_);
  if (display_ == nullptr) return runtime::fail("The X display can't be opened.");
  follow_mapping_changes();
  XkbStateRec state{};
  XkbGetState(display_, XkbUseCoreKbd, &state);
  // Every key is found before the first goes out: a chord must not go out without its letter,
  // nor a text with a hole.
  std::vector<std::optional<X11KeyMap::Press>> presses(batch.size());
  std::vector<unsigned> in_use;
  unsigned group = state.group;
  char16_t lead = 0;
  for (std::size_t i = 0; i < batch.size(); ++i) {
    const platform::KeyInput& input = batch[i];
    std::optional<X11KeyMap::Press> press;
    if (input.kind == platform::KeyInput::Kind::virtual_key) {
      press = keymap_.key_carrying(input.code, group);
      if (!press) {
        KeySym lower = keysym_of_vk(input.code), upper = lower;
        XConvertCase(lower, &lower, &upper);
        if (lower != NoSymbol) {
          if (auto keycode = borrow(lower, upper, in_use)) press = X11KeyMap::Press{*keycode, std::nullopt};
        }
      }
      if (!press) {
        return runtime::fail(fmt::format(
            "The keyboard layout has no key for key code {}, and no spare key is left to borrow.", input.code));
      }
    } else {
      const auto unit = static_cast<char16_t>(input.code);
      if (unit >= 0xD800 && unit < 0xDC00) {
        lead = unit;  // its character goes with the trailing unit
        continue;
      }
      char32_t character = unit;
      if (unit >= 0xDC00 && unit < 0xE000 && lead != 0) {
        character = 0x10000 + ((static_cast<char32_t>(lead) - 0xD800) << 10) + (unit - 0xDC00);
        if (input.up) lead = 0;
      }
      const KeySym keysym = keysym_of_character(character);
      auto keycode = keymap_.key_typing(keysym, group);
      // The same with and without Shift.
      if (!keycode) keycode = borrow(keysym, keysym, in_use);
      if (!keycode) {
        return runtime::fail(fmt::format(
            "The keyboard layout has no key for U+{:04X}, and no spare key is left to borrow.", static_cast<unsigned>(character)));
      }
      press = X11KeyMap::Press{*keycode, std::nullopt};
    }
    if (press->group) group = *press->group;
    in_use.push_back(press->keycode);
    used(press->keycode);
    presses[i] = press;
  }
  bool locked = false;
  for (std::size_t i = 0; i < batch.size(); ++i) {
    if (!presses[i]) continue;
    if (presses[i]->group) {
      XkbLockGroup(display_, XkbUseCoreKbd, *presses[i]->group);
      locked = true;
    }
    XTestFakeKeyEvent(display_, presses[i]->keycode, batch[i].up ? False : True, CurrentTime);
  }
  // Each key event carries the group it was pressed in, so the user's comes back at once.
  if (locked) XkbLockGroup(display_, XkbUseCoreKbd, state.locked_group);
  XSync(display_, False);
  return {};
}

void XTestInjection::send_mouse(std::span<const platform::MouseInput> batch) {
  std::lock_guard lock(mutex_);
  if (display_ == nullptr) return;
  for (const platform::MouseInput& input : batch) {
    switch (input.kind) {
      case platform::MouseInput::Kind::move_to: XTestFakeMotionEvent(display_, -1, input.x, input.y, CurrentTime); break;
      case platform::MouseInput::Kind::left_down: XTestFakeButtonEvent(display_, 1, True, CurrentTime); break;
      case platform::MouseInput::Kind::left_up: XTestFakeButtonEvent(display_, 1, False, CurrentTime); break;
    }
  }
  XSync(display_, False);
}

}  // namespace tirnel::platform_linux
