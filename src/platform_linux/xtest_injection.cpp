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

namespace tirnel::platform_linux {
namespace {

// A program that has not read its keys by then is stuck: its keys go out all the same.
constexpr auto read_patience = std::chrono::seconds(2);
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

void XTestInjection::wait_until_read() {
  pinged_ = pinged_window(display_, net_wm_ping_);
  if (pinged_ == None) return;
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

bool XTestInjection::map_spare_keys(std::span<Key> part) {
  std::vector<unsigned long> needed;
  auto is_needed = [&](unsigned long keysym) {
    return keysym != 0 && std::find(needed.begin(), needed.end(), keysym) != needed.end();
  };
  for (const Key& key : part) {
    if (!key.skip && !is_needed(key.lacking) && key.lacking != 0) needed.push_back(key.lacking);
  }
  if (needed.empty()) return true;
  // The spare keys as they are: the borrowed ones, used longest ago first, then the free ones.
  std::vector<Borrowed> keys = borrowed_;
  for (unsigned keycode : keymap_.unbound_keycodes()) keys.push_back({keycode, {0, 0}});
  std::vector<unsigned long> placing;
  for (unsigned long keysym : needed) {
    const bool held = std::any_of(keys.begin(), keys.end(), [&](const Borrowed& key) {
      return std::find(key.levels.begin(), key.levels.end(), keysym) != key.levels.end();
    });
    if (!held) placing.push_back(keysym);
  }
  // Empty levels first, which no key event has read; then levels that hold what this part
  // does not need, once the window in front has read the keys pressed before.
  std::vector<bool> changed(keys.size());
  bool wait = false;
  for (const bool stale : {false, true}) {
    for (std::size_t i = 0; i < keys.size() && !placing.empty(); ++i) {
      for (unsigned long& level : keys[i].levels) {
        if (placing.empty() || (stale ? level == 0 || is_needed(level) : level != 0)) continue;
        wait = wait || (level != 0 && keys[i].pressed);
        level = placing.front();
        placing.erase(placing.begin());
        changed[i] = true;
      }
    }
  }
  if (!placing.empty()) return false;
  std::vector<SpareKey> given;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (!changed[i]) continue;
    given.push_back({keys[i].keycode, keys[i].levels});
    keys[i].pressed = false;
  }
  if (!given.empty()) {
    if (wait) wait_until_read();
    const unsigned errors_before = errors_;
    if (!change_spare_keys(display_, given) || errors_ != errors_before) return false;
    // Read back at once: the keys this part presses are found as borrowed in the next batch.
    keymap_ = X11KeyMap(display_);
  }
  std::erase_if(keys, [](const Borrowed& key) { return key.levels[0] == 0 && key.levels[1] == 0; });
  borrowed_ = std::move(keys);
  for (Key& key : part) {
    if (key.skip || key.lacking == 0) continue;
    auto borrowed = std::find_if(borrowed_.begin(), borrowed_.end(), [&](const Borrowed& b) {
      return std::find(b.levels.begin(), b.levels.end(), key.lacking) != b.levels.end();
    });
    key.press = X11KeyMap::Press{borrowed->keycode, std::nullopt};
    key.shift = borrowed->levels[0] != key.lacking;
    borrowed->pressed = true;
    // A borrowed key just pressed is the last to be taken for another keysym.
    std::rotate(borrowed, borrowed + 1, borrowed_.end());
  }
  return true;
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

runtime::Status XTestInjection::send_keys(std::span<const platform::KeyInput> batch) {
  std::lock_guard lock(mutex_);
  if (display_ == nullptr) return runtime::fail("The X display can't be opened.");
  follow_mapping_changes();
  XkbStateRec state{};
  XkbGetState(display_, XkbUseCoreKbd, &state);
  auto found = find_keys(batch, state.group);
  if (!found) return runtime::fail(found.error());
  std::vector<Key>& keys = *found;
  std::optional<unsigned> shift_key;
  if (auto press = keymap_.key_carrying(vk_shift, state.group)) shift_key = press->keycode;
  // Every key is found, and the batch cut into parts whose lacking keysyms the spare keys
  // hold, before the first goes out: a chord must not go out without its letter, nor a text
  // with a hole. A cut comes only where the batch holds none of its keys down.
  const std::size_t room = 2 * (keymap_.unbound_keycodes().size() + borrowed_.size());
  std::vector<std::size_t> cuts{0};
  std::vector<unsigned long> lacking;
  int held = 0;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const Key& key = keys[i];
    if (key.skip) continue;
    // A spare key's second keysym goes out with Shift.
    if ((key.shift || key.lacking != 0) && !shift_key) return runtime::fail(no_key_left(vk_shift, 0));
    if (key.lacking != 0 && std::find(lacking.begin(), lacking.end(), key.lacking) == lacking.end()) {
      if (lacking.size() == room) {
        if (held > 0 || room == 0) return runtime::fail(no_key_left(key.code, key.character));
        cuts.push_back(i);
        lacking.clear();
      }
      lacking.push_back(key.lacking);
    }
    held = std::max(0, held + (batch[i].up ? -1 : 1));
  }
  cuts.push_back(keys.size());
  for (std::size_t part = 0; part + 1 < cuts.size(); ++part) {
    const std::span<Key> keys_of_part(keys.begin() + cuts[part], keys.begin() + cuts[part + 1]);
    if (!map_spare_keys(keys_of_part)) {
      const auto first = std::find_if(keys_of_part.begin(), keys_of_part.end(), [](const Key& k) { return k.lacking != 0; });
      return runtime::fail(no_key_left(first->code, first->character));
    }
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
    // Each key event carries the group it was pressed in, so the user's comes back at once.
    if (locked) XkbLockGroup(display_, XkbUseCoreKbd, state.locked_group);
    XSync(display_, False);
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
