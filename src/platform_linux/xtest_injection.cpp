#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

// Xlib names the X protocol's status type Status, as the program names its results.
#undef Status

#include "platform_linux/xtest_injection.h"

#include <fmt/format.h>

namespace tirnel::platform_linux {
namespace {

KeySym keysym_of(char32_t character) {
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

std::optional<X11KeyMap::Press> XTestInjection::borrow(std::uint32_t vk) {
  const KeySym keysym = keysym_of_vk(vk);
  const auto& spare = keymap_.unbound_keycodes();
  // The last spare key stays free for typing.
  if (keysym == NoSymbol || spare.size() < 2) return std::nullopt;
  const unsigned keycode = spare[spare.size() - 2];
  KeySym lower = keysym, upper = keysym;
  XConvertCase(keysym, &lower, &upper);
  KeySym both[2] = {lower, upper};
  // It keeps the keysym: a program reads a changed map only when it handles the key, and a key
  // given back at once was seen to arrive without any.
  XChangeKeyboardMapping(display_, static_cast<int>(keycode), 2, both, 1);
  XSync(display_, False);
  borrowed_.push_back({keycode, keysym});
  keymap_ = X11KeyMap(display_);
  return X11KeyMap::Press{keycode, std::nullopt};
}

void XTestInjection::type_character(char32_t character, bool up) {
  const KeySym keysym = keysym_of(character);
  const KeyCode mapped = XKeysymToKeycode(display_, keysym);
  if (mapped != 0 && XkbKeycodeToKeysym(display_, mapped, 0, 0) == keysym) {
    XTestFakeKeyEvent(display_, mapped, up ? False : True, CurrentTime);
    return;
  }
  const auto spare = keymap_.unbound_keycode();
  if (!spare) return;
  const int keycode = static_cast<int>(*spare);
  if (!up) {
    KeySym both[2] = {keysym, keysym};  // the same with and without Shift
    XChangeKeyboardMapping(display_, keycode, 2, both, 1);
    XSync(display_, False);
  }
  XTestFakeKeyEvent(display_, *spare, up ? False : True, CurrentTime);
  if (up) {
    XSync(display_, False);
    KeySym none[2] = {NoSymbol, NoSymbol};
    XChangeKeyboardMapping(display_, keycode, 2, none, 1);
  }
}

runtime::Status XTestInjection::send_keys(std::span<const platform::KeyInput> batch) {
  std::lock_guard lock(mutex_);
  if (display_ == nullptr) return runtime::fail("The X display can't be opened.");
  follow_mapping_changes();
  XkbStateRec state{};
  XkbGetState(display_, XkbUseCoreKbd, &state);
  // Every key is found before the first goes out: a chord must not go out without its letter.
  std::vector<std::optional<X11KeyMap::Press>> presses(batch.size());
  unsigned group = state.group;
  for (std::size_t i = 0; i < batch.size(); ++i) {
    if (batch[i].kind != platform::KeyInput::Kind::virtual_key) continue;
    auto press = keymap_.key_carrying(batch[i].code, group);
    if (!press) press = borrow(batch[i].code);
    if (!press) {
      return runtime::fail(fmt::format(
          "The keyboard layout has no key for key code {}, and no spare key is left to borrow.", batch[i].code));
    }
    if (press->group) group = *press->group;
    presses[i] = press;
  }
  bool locked = false;
  char16_t lead = 0;
  for (std::size_t i = 0; i < batch.size(); ++i) {
    const platform::KeyInput& input = batch[i];
    if (input.kind == platform::KeyInput::Kind::virtual_key) {
      if (presses[i]->group) {
        XkbLockGroup(display_, XkbUseCoreKbd, *presses[i]->group);
        locked = true;
      }
      XTestFakeKeyEvent(display_, presses[i]->keycode, input.up ? False : True, CurrentTime);
      continue;
    }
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
    type_character(character, input.up);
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
