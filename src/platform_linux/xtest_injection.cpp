#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>

// Xlib names the X protocol's status type Status, as the program names its results.
#undef Status

#include "platform_linux/xtest_injection.h"

namespace tirnel::platform_linux {
namespace {

KeySym keysym_of(char32_t character) {
  if (character < 0x100) return character;
  return 0x01000000 | character;
}

}  // namespace

XTestInjection::XTestInjection() : display_(XOpenDisplay(nullptr)) {
  if (display_ != nullptr) keymap_ = X11KeyMap(display_);
}

void XTestInjection::follow_mapping_changes() {
  bool changed = false;
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    if (event.type == MappingNotify) {
      XRefreshKeyboardMapping(&event.xmapping);
      changed = true;
    }
  }
  // Another program may have moved keys, or taken the borrowed key for itself.
  if (changed) keymap_ = X11KeyMap(display_);
}

XTestInjection::~XTestInjection() {
  if (display_ != nullptr) XCloseDisplay(display_);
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

void XTestInjection::send_keys(std::span<const platform::KeyInput> batch) {
  std::lock_guard lock(mutex_);
  if (display_ == nullptr) return;
  follow_mapping_changes();
  char16_t lead = 0;
  for (const platform::KeyInput& input : batch) {
    if (input.kind == platform::KeyInput::Kind::virtual_key) {
      if (auto keycode = keymap_.keycode_of(input.code)) {
        XTestFakeKeyEvent(display_, *keycode, input.up ? False : True, CurrentTime);
      }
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
  XSync(display_, False);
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
