#pragma once
// The user's own keyboard and mouse on the test display: keys go through the server's
// physical "Xvfb keyboard" device, so they do not come from the XTEST device that every
// program's injection uses. Header only: desktop tests link the X11 libraries, the unit
// tests that share tests/support do not.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// Last: the X11 headers define names (Status, None) that other headers use.
#include <X11/XKBlib.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

namespace tirnel::testing {

// Key presses and releases as the user's keyboard makes them, or as an XTEST injection;
// mouse buttons as the user's mouse presses them.
class Keyboard {
 public:
  Keyboard() : display_(XOpenDisplay(nullptr)) {
    if (display_ == nullptr) return;
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(display_, XIAllDevices, &count);
    for (int i = 0; i < count; ++i) {
      const std::string name = devices[i].name;
      if (devices[i].use == XISlaveKeyboard && name == "Xvfb keyboard") {
        device_ = XOpenDevice(display_, static_cast<XID>(devices[i].deviceid));
      } else if (devices[i].use == XISlavePointer && name == "Xvfb mouse") {
        mouse_ = XOpenDevice(display_, static_cast<XID>(devices[i].deviceid));
      }
    }
    XIFreeDeviceInfo(devices);
  }
  ~Keyboard() {
    if (device_ != nullptr) XCloseDevice(display_, device_);
    if (mouse_ != nullptr) XCloseDevice(display_, mouse_);
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  bool ready() const { return device_ != nullptr && mouse_ != nullptr; }

  // "+Shift_L" presses, "-Shift_L" releases, by keysym name; "+<AB01>" names the key by its
  // place, whatever the layout puts on it.
  void user(const std::vector<std::string>& steps) { play(steps, false); }
  void injected(const std::vector<std::string>& steps) { play(steps, true); }

  void click(unsigned button) {
    for (Bool press : {True, False}) {
      XTestFakeDeviceButtonEvent(display_, mouse_, button, press, nullptr, 0, CurrentTime);
      XSync(display_, False);
    }
  }
  // To the point (x, y) of the screen.
  void move_to(int x, int y) {
    XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
    XSync(display_, False);
  }
  void move_into(unsigned long window) {
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 20, 20, &x, &y, &child);
    XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
    XSync(display_, False);
  }

  // Caps Lock, Num Lock and the other lockable modifiers: exactly `mask` locked.
  void lock_modifiers(unsigned mask) {
    XkbLockModifiers(display_, XkbUseCoreKbd, 0xff, mask);
    XSync(display_, False);
  }
  unsigned locked_modifiers() {
    XkbStateRec state{};
    XkbGetState(display_, XkbUseCoreKbd, &state);
    return state.locked_mods;
  }

  // Puts the key that carries `keysym` on the modifier `index` (Mod3MapIndex...) alone, or on
  // none for -1. False when no key carries it or the server refused.
  bool put_on_modifier(const char* keysym, int index) {
    const KeyCode keycode = XKeysymToKeycode(display_, XStringToKeysym(keysym));
    XModifierKeymap* map = XGetModifierMapping(display_);
    if (keycode == 0 || map == nullptr) return false;
    for (int modifier = 0; modifier < 8; ++modifier) map = XDeleteModifiermapEntry(map, keycode, modifier);
    if (index >= 0) map = XInsertModifiermapEntry(map, keycode, index);
    const bool done = XSetModifierMapping(display_, map) == MappingSuccess;
    XFreeModifiermap(map);
    XSync(display_, False);
    return done;
  }

  // The keys that carry no keysym at all, ascending, as the server has them now.
  std::vector<int> spare_keys() {
    int min = 0, max = 0, per_key = 0;
    XDisplayKeycodes(display_, &min, &max);
    KeySym* keysyms = XGetKeyboardMapping(display_, static_cast<KeyCode>(min), max - min + 1, &per_key);
    std::vector<int> spare;
    for (int keycode = min; keysyms != nullptr && keycode <= max; ++keycode) {
      const KeySym* symbols = keysyms + (keycode - min) * per_key;
      if (std::all_of(symbols, symbols + per_key, [](KeySym symbol) { return symbol == NoSymbol; })) {
        spare.push_back(keycode);
      }
    }
    if (keysyms != nullptr) XFree(keysyms);
    return spare;
  }

  // Whether another client holds a passive grab of the button with exactly these modifiers:
  // grabbing it too fails then.
  bool button_grabbed(unsigned button, unsigned modifiers) {
    static bool refused = false;
    refused = false;
    auto* previous = XSetErrorHandler([](Display*, XErrorEvent* error) {
      if (error->error_code == BadAccess) refused = true;
      return 0;
    });
    const Window root = DefaultRootWindow(display_);
    XGrabButton(display_, button, modifiers, root, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None, None);
    XSync(display_, False);
    if (!refused) XUngrabButton(display_, button, modifiers, root);
    XSync(display_, False);
    XSetErrorHandler(previous);
    return refused;
  }

 private:
  void play(const std::vector<std::string>& steps, bool injected) {
    for (const std::string& step : steps) {
      const KeyCode keycode = step[1] == '<' ? keycode_at(step.substr(2, step.size() - 3))
                                             : XKeysymToKeycode(display_, XStringToKeysym(step.c_str() + 1));
      const Bool press = step[0] == '+' ? True : False;
      if (injected) {
        XTestFakeKeyEvent(display_, keycode, press, CurrentTime);
      } else {
        XTestFakeDeviceKeyEvent(display_, device_, keycode, press, nullptr, 0, CurrentTime);
      }
      XSync(display_, False);
    }
  }

  // The key of an XKB key name (AB01 is Z on a US keyboard); 0 when none has it.
  KeyCode keycode_at(const std::string& place) {
    XkbDescPtr xkb = XkbGetMap(display_, 0, XkbUseCoreKbd);
    if (xkb == nullptr) return 0;
    XkbGetNames(display_, XkbKeyNamesMask, xkb);
    KeyCode found = 0;
    for (int keycode = xkb->min_key_code; xkb->names != nullptr && keycode <= xkb->max_key_code; ++keycode) {
      const char* name = xkb->names->keys[keycode].name;
      if (std::string(name, strnlen(name, XkbKeyNameLength)) == place) {
        found = static_cast<KeyCode>(keycode);
        break;
      }
    }
    XkbFreeKeyboard(xkb, 0, True);
    return found;
  }

  Display* display_ = nullptr;
  XDevice* device_ = nullptr;
  XDevice* mouse_ = nullptr;
};

}  // namespace tirnel::testing
