#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>

// Xlib names the X protocol's status type Status, as the program names its results.
#undef Status

#include "platform_linux/xtest_injection.h"

#include <fmt/format.h>
#include <poll.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <utility>

#include "runtime/clock.h"

namespace tirnel::platform_linux {
namespace {

// A program that has not answered by then is stuck: the keys it holds unread stay as they are.
constexpr auto read_patience = std::chrono::seconds(5);
// What a program that answers no pings is given to read its keys, on a loaded machine too.
constexpr auto unasked_read_time = std::chrono::seconds(2);
constexpr std::uint32_t vk_shift = 160;

// The keysyms that type a character: the one layouts name it by, and its Unicode form.
std::array<KeySym, 2> keysyms_of_character(char32_t character) {
  // The control characters a text keeps are keys of their own: a keysym below 0x20 is none.
  if (character == U'\n' || character == U'\r') return {XK_Return, XK_Return};
  if (character == U'\t') return {XK_Tab, XK_Tab};
  return {xkb_utf32_to_keysym(character), 0x01000000ul | character};
}

// The window with the focus, or the first of its ancestors below the root, that answers pings.
Window pinged_window(Display* display, Atom ping) {
  Window window = None;
  int revert = 0;
  XGetInputFocus(display, &window, &revert);
  while (window != None && window != PointerRoot) {
    Atom* protocols = nullptr;
    int count = 0;
    if (XGetWMProtocols(display, window, &protocols, &count) != 0) {
      const bool answers = std::find(protocols, protocols + count, ping) != protocols + count;
      XFree(protocols);
      if (answers) return window;
    }
    Window root = None, parent = None, *children = nullptr;
    unsigned count_children = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count_children) == 0) return None;
    if (children != nullptr) XFree(children);
    if (parent == root) return None;
    window = parent;
  }
  return None;
}

// A virtual key's keysym and its capital, as a keyboard's key gives them without and with Shift;
// alone where it has none.
std::array<unsigned long, 2> whole_levels(unsigned long keysym) {
  KeySym lower = NoSymbol, upper = NoSymbol;
  XConvertCase(keysym, &lower, &upper);
  return {keysym, upper != keysym ? upper : 0};
}

// Whether a key's two levels give `keysym`.
bool gives(const std::array<unsigned long, 2>& levels, unsigned long keysym) {
  return std::find(levels.begin(), levels.end(), keysym) != levels.end();
}

std::string no_key_left(std::uint16_t code, char32_t character) {
  if (character == 0) {
    return fmt::format("The keyboard layout has no key for key code {}, and no spare key is left to borrow.", code);
  }
  return fmt::format("The keyboard layout has no key for U+{:04X}, and no spare key is left to borrow.",
                     static_cast<unsigned>(character));
}

}  // namespace

XTestInjection::XTestInjection() : display_(XOpenDisplay(nullptr)) {
  if (display_ == nullptr) return;
  // A window that went away under a ping, or a map the server refused, is no reason to end.
  errors_route_ = std::make_unique<X11ErrorRoute>(display_, [this](unsigned char) { ++errors_; });
  xkb_event_ = select_keyboard_map_changes(display_);
  wm_protocols_ = XInternAtom(display_, "WM_PROTOCOLS", False);
  net_wm_ping_ = XInternAtom(display_, "_NET_WM_PING", False);
  keymap_ = X11KeyMap(display_);
}

void XTestInjection::take(const XEvent& event) {
  if (event.type == MappingNotify) XRefreshKeyboardMapping(const_cast<XMappingEvent*>(&event.xmapping));
  if (is_keyboard_map_change(event, xkb_event_)) map_changed_ = true;
  // The window manager's own pings are answered to the root window too.
  if (event.type == ClientMessage && event.xclient.format == 32 && event.xclient.message_type == wm_protocols_ &&
      static_cast<Atom>(event.xclient.data.l[0]) == net_wm_ping_ &&
      static_cast<unsigned long>(event.xclient.data.l[1]) == pings_ &&
      static_cast<Window>(event.xclient.data.l[2]) == pinged_) {
    answered_ = true;
  }
}

void XTestInjection::follow_mapping_changes() {
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    take(event);
  }
  if (!map_changed_) return;
  map_changed_ = false;
  // Another program may have moved keys, or taken a borrowed key for itself.
  keymap_ = X11KeyMap(display_);
  std::erase_if(borrowed_, [&](const Borrowed& key) { return keymap_.levels_of(key.keycode) != key.levels; });
}

bool XTestInjection::wait_until_read(std::chrono::steady_clock::time_point pressed) {
  pinged_ = pinged_window(display_, net_wm_ping_);
  if (pinged_ == None) {
    // Nothing of such a program answers in the order of its key events.
    const auto left = pressed + unasked_read_time - runtime::clock().steady_now();
    if (left > left.zero()) runtime::clock().sleep_for(left);
    return true;
  }
  const Window root = DefaultRootWindow(display_);
  // The answer goes to the root window, to those that listen to what happens below it.
  XSelectInput(display_, root, SubstructureNotifyMask);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = pinged_;
  event.xclient.message_type = wm_protocols_;
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(net_wm_ping_);
  event.xclient.data.l[1] = static_cast<long>(++pings_);
  event.xclient.data.l[2] = static_cast<long>(pinged_);
  answered_ = false;
  XSendEvent(display_, pinged_, False, NoEventMask, &event);
  XFlush(display_);
  const auto deadline = std::chrono::steady_clock::now() + read_patience;
  while (!answered_) {
    while (!answered_ && XPending(display_) > 0) {
      XNextEvent(display_, &event);
      take(event);
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (answered_ || left.count() <= 0) break;
    pollfd connection{ConnectionNumber(display_), POLLIN, 0};
    poll(&connection, 1, static_cast<int>(left.count()) + 1);
  }
  XSelectInput(display_, root, NoEventMask);
  return answered_;
}

XTestInjection::~XTestInjection() {
  if (display_ == nullptr) return;
  follow_mapping_changes();
  // The borrowed keys that still carry what they were given get nothing again.
  std::vector<SpareKey> cleared;
  for (const Borrowed& key : borrowed_) cleared.push_back({key.keycode, {0, 0}});
  change_spare_keys(display_, cleared);
  errors_route_.reset();
  XCloseDisplay(display_);
}

XTestInjection::Need XTestInjection::Need::of(const Key& key) {
  return key.whole ? Need{whole_levels(key.lacking), true} : Need{{key.lacking, 0}, false};
}

void XTestInjection::Needs::add(const Key& key) {
  if (key.skip || key.lacking == 0) return;
  if (!key.whole) {
    if (std::none_of(needs.begin(), needs.end(), [&](const Need& n) { return gives(n.levels, key.lacking); })) {
      needs.push_back(Need::of(key));
    }
    return;
  }
  const Need whole = Need::of(key);
  if (std::any_of(needs.begin(), needs.end(), [&](const Need& n) { return n.whole && n.levels == whole.levels; })) return;
  // The characters a virtual key's spare key gives need no key of their own.
  std::erase_if(needs, [&](const Need& n) { return !n.whole && gives(whole.levels, n.levels[0]); });
  needs.push_back(whole);
}

std::size_t XTestInjection::Needs::keys() const {
  const auto wholes = static_cast<std::size_t>(std::count_if(needs.begin(), needs.end(), [](const Need& n) { return n.whole; }));
  return wholes + (needs.size() - wholes + 1) / 2;
}

bool XTestInjection::holds(const Borrowed& key, const Need& need) {
  if (need.whole) return key.levels == need.levels;
  return gives(key.levels, need.levels[0]);
}

std::optional<std::vector<XTestInjection::Borrowed>> XTestInjection::laid_out(std::vector<Borrowed> keys,
                                                                             std::span<const Need> needs,
                                                                             bool keep) {
  if (!keep) {
    for (Borrowed& key : keys) key.levels = {0, 0}, key.whole = false;
  }
  std::vector<bool> kept(keys.size());
  std::vector<const Need*> placing;
  for (const Need& need : needs) {
    const auto at = std::find_if(keys.begin(), keys.end(), [&](const Borrowed& key) { return holds(key, need); });
    if (at == keys.end()) {
      placing.push_back(&need);
      continue;
    }
    kept[at - keys.begin()] = true;
    at->whole = at->whole || need.whole;
  }
  auto is_needed = [&](unsigned long keysym) {
    return std::any_of(needs.begin(), needs.end(), [&](const Need& need) { return gives(need.levels, keysym); });
  };
  // A virtual key takes a key no one has used first, then one this part does not need; a
  // character an empty level, which no key event has read, then one that holds what this part
  // does not need. The keys come used longest ago first.
  for (const Need* need : placing) {
    if (!need->whole) continue;
    auto free = [&](bool empty) {
      for (std::size_t i = 0; i < keys.size(); ++i) {
        if (!kept[i] && (!empty || keys[i].levels == std::array<unsigned long, 2>{})) return i;
      }
      return keys.size();
    };
    std::size_t i = free(true);
    if (i == keys.size()) i = free(false);
    if (i == keys.size()) return std::nullopt;
    keys[i].levels = need->levels;
    keys[i].whole = true;
    kept[i] = true;
  }
  for (const Need* need : placing) {
    if (need->whole) continue;
    bool placed = false;
    for (const bool stale : {false, true}) {
      for (std::size_t i = 0; i < keys.size() && !placed; ++i) {
        if (keys[i].whole && kept[i]) continue;
        for (unsigned long& level : keys[i].levels) {
          if (placed || (stale ? level == 0 || is_needed(level) : level != 0)) continue;
          level = need->levels[0];
          keys[i].whole = false;
          kept[i] = true;
          placed = true;
        }
      }
    }
    if (!placed) return std::nullopt;
  }
  return keys;
}

XTestInjection::Mapped XTestInjection::map_spare_keys(std::span<Key> part) {
  Needs gathered;
  for (const Key& key : part) gathered.add(key);
  const std::vector<Need>& needs = gathered.needs;
  if (needs.empty()) return Mapped::done;
  // The spare keys as they are: the borrowed ones, used longest ago first, then the free ones.
  std::vector<Borrowed> before = borrowed_;
  for (unsigned keycode : keymap_.unbound_keycodes()) before.push_back({keycode, {0, 0}});
  // What holds a need already stays where it is, unless the rest then finds no room.
  auto keys = laid_out(before, needs, true);
  if (!keys) keys = laid_out(before, needs, false);
  if (!keys) return Mapped::refused;
  std::vector<SpareKey> given;
  std::optional<std::chrono::steady_clock::time_point> unread;
  for (std::size_t i = 0; i < before.size(); ++i) {
    Borrowed& key = (*keys)[i];
    if (key.levels == before[i].levels) continue;
    given.push_back({key.keycode, key.levels});
    // A pressed keysym that changes, or a level Shift now selects on a key pressed with Shift
    // for the same keysym, would be read as the new one.
    bool read_again = before[i].whole;
    for (int level = 0; level < 2; ++level) {
      read_again = read_again || (before[i].levels[level] != 0 && before[i].levels[level] != key.levels[level]);
    }
    if (!read_again || !before[i].pressed) continue;
    unread = std::max(unread.value_or(*before[i].pressed), *before[i].pressed);
    key.pressed.reset();
  }
  if (!given.empty()) {
    if (unread && !wait_until_read(*unread)) return Mapped::unread;
    const unsigned errors_before = errors_;
    if (!change_spare_keys(display_, given) || errors_ != errors_before) return Mapped::refused;
    // Read back at once: the keys this part presses are found as borrowed in the next batch.
    keymap_ = X11KeyMap(display_);
  }
  std::erase_if(*keys, [](const Borrowed& key) { return key.levels[0] == 0 && key.levels[1] == 0; });
  borrowed_ = std::move(*keys);
  for (Key& key : part) {
    if (key.skip || key.lacking == 0) continue;
    const Need need = Need::of(key);
    auto borrowed = std::find_if(borrowed_.begin(), borrowed_.end(), [&](const Borrowed& b) { return holds(b, need); });
    key.press = X11KeyMap::Press{borrowed->keycode, std::nullopt};
    // A virtual key goes out with the chord's own modifiers alone.
    key.shift = !key.whole && borrowed->levels[0] != key.lacking;
    borrowed->pressed = runtime::clock().steady_now();
    // A borrowed key just pressed is the last to be taken for another keysym.
    std::rotate(borrowed, borrowed + 1, borrowed_.end());
  }
  return Mapped::done;
}

runtime::Result<std::vector<XTestInjection::Key>> XTestInjection::find_keys(std::span<const platform::KeyInput> batch,
                                                                          unsigned group) {
  auto is_borrowed = [&](unsigned keycode) {
    return std::any_of(borrowed_.begin(), borrowed_.end(), [&](const Borrowed& b) { return b.keycode == keycode; });
  };
  std::vector<Key> keys(batch.size());
  char16_t lead = 0;
  for (std::size_t i = 0; i < batch.size(); ++i) {
    const platform::KeyInput& input = batch[i];
    Key& key = keys[i];
    // A borrowed key that has what the batch asks for is counted among the spare keys the
    // batch uses, so that none of them is taken for another keysym under it.
    KeySym wanted = NoSymbol;
    if (input.kind == platform::KeyInput::Kind::virtual_key) {
      key.code = input.code;
      if (auto press = keymap_.key_carrying(input.code, group); press && !is_borrowed(press->keycode)) {
        key.press = *press;
        if (press->group) group = *press->group;
        continue;
      }
      wanted = keysym_of_vk(input.code);
      if (wanted == NoSymbol) return runtime::fail(no_key_left(key.code, 0));
      const auto place = keymap_.keycode_at_place(vk_of_keysym(wanted));
      if (place && wanted >= XK_a && wanted <= XK_z) {
        key.press = X11KeyMap::Press{*place, std::nullopt};
        key.placed = wanted;
        continue;
      }
      key.whole = true;
    } else {
      const auto unit = static_cast<char16_t>(input.code);
      if (unit >= 0xD800 && unit < 0xDC00) {
        lead = unit;  // its character goes with the trailing unit
        key.skip = true;
        continue;
      }
      char32_t character = unit;
      if (unit >= 0xDC00 && unit < 0xE000 && lead != 0) {
        character = 0x10000 + ((static_cast<char32_t>(lead) - 0xD800) << 10) + (unit - 0xDC00);
        if (input.up) lead = 0;
      }
      key.character = character;
      const auto keysyms = keysyms_of_character(character);
      std::optional<X11KeyMap::Typing> typing;
      for (KeySym keysym : keysyms) {
        if (!typing) typing = keymap_.key_typing(keysym, group);
      }
      if (typing && !is_borrowed(typing->keycode)) {
        key.press = X11KeyMap::Press{typing->keycode, std::nullopt};
        key.shift = typing->shift;
        continue;
      }
      wanted = keysyms[0] != NoSymbol ? keysyms[0] : keysyms[1];
    }
    key.lacking = wanted;
  }
  return keys;
}

std::optional<std::vector<KeySymbols>> XTestInjection::give_places(std::span<const Key> part) {
  std::vector<SpareKey> placed;
  std::vector<unsigned> place_keys;
  for (const Key& key : part) {
    if (key.placed == 0 || std::find(place_keys.begin(), place_keys.end(), key.press.keycode) != place_keys.end()) continue;
    placed.push_back({key.press.keycode, whole_levels(key.placed)});
    place_keys.push_back(key.press.keycode);
  }
  if (placed.empty()) return std::vector<KeySymbols>{};
  std::vector<KeySymbols> places = key_symbols(display_, place_keys);
  const unsigned errors_before = errors_;
  if (places.size() == placed.size() && change_spare_keys(display_, placed) && errors_ == errors_before) return places;
  set_key_symbols(display_, places);
  return std::nullopt;
}

runtime::Status XTestInjection::send_keys(std::span<const platform::KeyInput> batch) {
  std::lock_guard lock(mutex_);
  if (display_ == nullptr) return runtime::fail("The X display can't be opened.");
  follow_mapping_changes();
  XkbStateRec state{};
  XkbGetState(display_, XkbUseCoreKbd, &state);
  auto found = find_keys(batch, state.group);
  if (!found) return runtime::fail(found.error());
  std::vector<Key>& keys = *found;
  // A letter's place key that the batch also presses for what it gives can't be given the
  // letter: the letter goes to a spare key of its own then.
  for (Key& key : keys) {
    const bool pressed_too = key.placed != 0 && std::any_of(keys.begin(), keys.end(), [&](const Key& other) {
      return !other.skip && other.placed == 0 && other.lacking == 0 && other.press.keycode == key.press.keycode;
    });
    if (!pressed_too) continue;
    key.lacking = std::exchange(key.placed, 0);
    key.whole = true;
  }
  std::optional<unsigned> shift_key;
  if (auto press = keymap_.key_carrying(vk_shift, state.group)) shift_key = press->keycode;
  // Every key is found, and the batch cut into parts whose lacking keysyms the spare keys
  // hold, before the first goes out: a chord must not go out without its letter, nor a text
  // with a hole. A cut comes only where the batch holds none of its keys down.
  const std::size_t spare = keymap_.unbound_keycodes().size() + borrowed_.size();
  std::vector<std::size_t> cuts{0};
  Needs part;
  int held = 0;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const Key& key = keys[i];
    if (key.skip) continue;
    // A spare key's second character goes out with Shift.
    if ((key.shift || (key.lacking != 0 && !key.whole)) && !shift_key) return runtime::fail(no_key_left(vk_shift, 0));
    if (key.lacking != 0) {
      Needs grown = part;
      grown.add(key);
      if (grown.keys() > spare) {
        if (held > 0 || part.needs.empty()) return runtime::fail(no_key_left(key.code, key.character));
        cuts.push_back(i);
        grown = Needs{};
        grown.add(key);
      }
      part = std::move(grown);
    }
    held = std::max(0, held + (batch[i].up ? -1 : 1));
  }
  cuts.push_back(keys.size());
  // Caps Lock and the like would turn the levels chosen into others; NumLock moves no key used.
  const unsigned unlocked = state.locked_mods & ~XkbKeysymToModifiers(display_, XK_Num_Lock);
  for (std::size_t part = 0; part + 1 < cuts.size(); ++part) {
    const std::span<Key> keys_of_part(keys.begin() + cuts[part], keys.begin() + cuts[part + 1]);
    switch (map_spare_keys(keys_of_part)) {
      case Mapped::done: break;
      case Mapped::refused: {
        const auto first = std::find_if(keys_of_part.begin(), keys_of_part.end(), [](const Key& k) { return k.lacking != 0; });
        return runtime::fail(no_key_left(first->code, first->character));
      }
      case Mapped::unread:
        if (part == 0) return runtime::fail("The program in front isn't reading its keys, so nothing was typed.");
        return runtime::fail("The program in front stopped reading its keys, so only part of the text was typed.");
    }
    const auto places = give_places(keys_of_part);
    if (!places) return runtime::fail("The keyboard map can't be changed for the keys to press.");
    if (unlocked != 0) XkbLockModifiers(display_, XkbUseCoreKbd, unlocked, 0);
    bool locked = false;
    for (std::size_t i = cuts[part]; i < cuts[part + 1]; ++i) {
      const Key& key = keys[i];
      if (key.skip) continue;
      if (key.press.group) {
        XkbLockGroup(display_, XkbUseCoreKbd, *key.press.group);
        locked = true;
      }
      const bool down = !batch[i].up;
      if (key.shift && down) XTestFakeKeyEvent(display_, *shift_key, True, CurrentTime);
      XTestFakeKeyEvent(display_, key.press.keycode, down ? True : False, CurrentTime);
      if (key.shift && !down) XTestFakeKeyEvent(display_, *shift_key, False, CurrentTime);
    }
    // Each key event carries the group and the modifiers it was pressed with, so the user's come
    // back at once.
    if (locked) XkbLockGroup(display_, XkbUseCoreKbd, state.locked_group);
    if (unlocked != 0) XkbLockModifiers(display_, XkbUseCoreKbd, unlocked, unlocked);
    XSync(display_, False);
    if (places->empty()) continue;
    // The user's keys give what they gave again, whether or not the window in front answers.
    const bool read = wait_until_read(runtime::clock().steady_now());
    set_key_symbols(display_, *places);
    if (!read) return runtime::fail("The program in front didn't read its keys in time.");
  }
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
