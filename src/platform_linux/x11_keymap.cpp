#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>

// Xlib names the X protocol's status type Status, as the program names its results.
#undef Status

#include "platform_linux/x11_keymap.h"

namespace tirnel::platform_linux {

std::uint32_t vk_of_keysym(unsigned long keysym) {
  if (keysym >= XK_a && keysym <= XK_z) return static_cast<std::uint32_t>('A' + (keysym - XK_a));
  if (keysym >= XK_A && keysym <= XK_Z) return static_cast<std::uint32_t>('A' + (keysym - XK_A));
  if (keysym >= XK_0 && keysym <= XK_9) return static_cast<std::uint32_t>('0' + (keysym - XK_0));
  if (keysym >= XK_F1 && keysym <= XK_F24) return static_cast<std::uint32_t>(112 + (keysym - XK_F1));
  if (keysym >= XK_KP_0 && keysym <= XK_KP_9) return static_cast<std::uint32_t>(96 + (keysym - XK_KP_0));
  switch (keysym) {
    case XK_BackSpace: return 8;
    case XK_Tab: return 9;
    case XK_Return: return 13;
    case XK_Pause: return 19;
    case XK_Caps_Lock: return 20;
    case XK_Escape: return 27;
    case XK_space: return 32;
    case XK_Prior: return 33;
    case XK_Next: return 34;
    case XK_End: return 35;
    case XK_Home: return 36;
    case XK_Left: return 37;
    case XK_Up: return 38;
    case XK_Right: return 39;
    case XK_Down: return 40;
    case XK_Print: return 44;
    case XK_Insert: return 45;
    case XK_Delete: return 46;
    case XK_Super_L: return 91;
    case XK_Super_R: return 92;
    case XK_Menu: return 93;
    case XK_KP_Multiply: return 106;
    case XK_KP_Add: return 107;
    case XK_KP_Subtract: return 109;
    case XK_KP_Decimal: return 110;
    case XK_KP_Divide: return 111;
    case XK_Num_Lock: return 144;
    case XK_Scroll_Lock: return 145;
    case XK_Shift_L: return 160;
    case XK_Shift_R: return 161;
    case XK_Control_L: return 162;
    case XK_Control_R: return 163;
    case XK_Alt_L: return 164;
    case XK_Alt_R:
    case XK_ISO_Level3_Shift: return 165;
    case XK_semicolon: return 186;
    case XK_equal: return 187;
    case XK_comma: return 188;
    case XK_minus: return 189;
    case XK_period: return 190;
    case XK_slash: return 191;
    case XK_grave: return 192;
    case XK_bracketleft: return 219;
    case XK_backslash: return 220;
    case XK_bracketright: return 221;
    case XK_apostrophe: return 222;
    case XK_less: return 226;
    default: return 0;
  }
}

X11KeyMap::X11KeyMap(_XDisplay* display) {
  int min = 0, max = 0;
  XDisplayKeycodes(display, &min, &max);
  max = std::min(max, static_cast<int>(vks_.size()) - 1);
  if (max < min) return;
  // Asked of the server, not of Xlib's copy, which lags behind a change until its
  // MappingNotify has been read.
  int per_key = 0;
  KeySym* keysyms = XGetKeyboardMapping(display, static_cast<KeyCode>(min), max - min + 1, &per_key);
  if (keysyms == nullptr) return;
  for (int keycode = min; keycode <= max; ++keycode) {
    const KeySym* symbols = keysyms + (keycode - min) * per_key;
    vks_[keycode] = per_key > 0 ? vk_of_keysym(symbols[0]) : 0;
    if (std::all_of(symbols, symbols + per_key, [](KeySym symbol) { return symbol == NoSymbol; })) {
      unbound_keycode_ = static_cast<unsigned>(keycode);
    }
  }
  XFree(keysyms);
}

std::optional<unsigned> X11KeyMap::keycode_of(std::uint32_t vk) const {
  if (vk == 0) return std::nullopt;
  // The folded modifiers stand for their left-hand keys.
  switch (vk) {
    case 16: vk = 160; break;
    case 17: vk = 162; break;
    case 18: vk = 164; break;
    default: break;
  }
  for (unsigned keycode = 0; keycode < vks_.size(); ++keycode) {
    if (vks_[keycode] == vk) return keycode;
  }
  return std::nullopt;
}

}  // namespace tirnel::platform_linux
