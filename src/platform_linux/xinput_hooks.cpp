#include <X11/extensions/XInput2.h>
#include <X11/Xatom.h>
#include <X11/keysym.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/key_codes.h"
#include "runtime/clock.h"
#include "runtime/log.h"

// Xlib names the X protocol's status type Status, as the program names its results.
#undef Status

#include "platform_linux/xinput_hooks.h"

namespace tirnel::platform_linux {
namespace {

constexpr std::uint64_t wake_timer = 1, wake_regrab = 2, wake_quit = 4;

// A grabbed press whose raw event has not come by then is passed on: the keyboard or the
// pointer is frozen until it is answered.
constexpr int raw_event_patience_ms = 50;

unsigned modifier_mask(std::uint32_t vk) {
  switch (vk) {
    case platform::vk::shift: return ShiftMask;
    case platform::vk::control: return ControlMask;
    case platform::vk::alt: return Mod1Mask;
    case platform::vk::win: return Mod4Mask;
    default: return 0;
  }
}

platform::MouseButton button_of(int detail) {
  switch (detail) {
    case 1: return platform::MouseButton::left;
    case 2: return platform::MouseButton::middle;
    case 3: return platform::MouseButton::right;
    case 8: return platform::MouseButton::side_first;
    case 9: return platform::MouseButton::side_second;
    default: return platform::MouseButton::other;
  }
}

// The X button of a chord's mouse code; 0 for other codes.
int button_of_code(std::uint32_t code) {
  switch (code) {
    case platform::vk::mouse_middle: return 2;
    case platform::vk::mouse_side_first: return 8;
    case platform::vk::mouse_side_second: return 9;
    default: return 0;
  }
}

std::uint32_t mouse_code(platform::MouseButton button) {
  switch (button) {
    case platform::MouseButton::middle: return platform::vk::mouse_middle;
    case platform::MouseButton::side_first: return platform::vk::mouse_side_first;
    case platform::MouseButton::side_second: return platform::vk::mouse_side_second;
    default: return 0;
  }
}

// The modifier bit the keyboard map gives the key carrying `keysym`; 0 when it has none.
unsigned modifier_of_keysym(Display* display, XModifierKeymap* modifiers, KeySym keysym) {
  const KeyCode keycode = XKeysymToKeycode(display, keysym);
  if (keycode == 0) return 0;
  for (int modifier = 0; modifier < 8; ++modifier) {
    for (int i = 0; i < modifiers->max_keypermod; ++i) {
      if (modifiers->modifiermap[modifier * modifiers->max_keypermod + i] == keycode) return 1u << modifier;
    }
  }
  return 0;
}

// Caps Lock, Num Lock and Scroll Lock in every combination, none included: a grab must not
// depend on them. Num Lock and Scroll Lock sit on whichever modifier the map gives them.
std::vector<unsigned> lock_variants_of(Display* display) {
  unsigned locks[3] = {LockMask, 0, 0};
  if (XModifierKeymap* modifiers = XGetModifierMapping(display)) {
    locks[1] = modifier_of_keysym(display, modifiers, XK_Num_Lock);
    locks[2] = modifier_of_keysym(display, modifiers, XK_Scroll_Lock);
    XFreeModifiermap(modifiers);
  }
  std::vector<unsigned> variants;
  for (unsigned subset = 0; subset < 8; ++subset) {
    unsigned mask = 0;
    for (unsigned lock = 0; lock < 3; ++lock) {
      if (subset & (1u << lock)) mask |= locks[lock];
    }
    if (std::find(variants.begin(), variants.end(), mask) == variants.end()) variants.push_back(mask);
  }
  return variants;
}

}  // namespace

XInputHooks::XInputHooks(std::string display_name, X11Patience patience)
    : display_name_(std::move(display_name)), patience_(patience), wake_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

XInputHooks::~XInputHooks() {
  grab_errors_route_.reset();
  if (grab_display_ != nullptr) XCloseDisplay(grab_display_);
  if (display_ != nullptr) XCloseDisplay(display_);
  if (wake_fd_ >= 0) close(wake_fd_);
}

runtime::Status XInputHooks::connect() {
  if (display_ != nullptr) return {};
  // Opened on the GTK thread, never here: see open_x11_connections.
  auto opened = open_x11_connections(display_name_, 2, patience_, [this] { return (wake_reasons_ & wake_quit) != 0; });
  if (!opened) return runtime::fail(opened.take_error());
  // From 2.1 on, raw events keep coming while another client grabs the keyboard. The client
  // that holds a grab gets none of them, so the grabs live on a connection of their own.
  display_ = (*opened)[0];
  grab_display_ = (*opened)[1];
  int event = 0, error = 0, major = 2, minor = 2;
  if (!XQueryExtension(display_, "XInputExtension", &xi_opcode_, &event, &error) ||
      XIQueryVersion(display_, &major, &minor) != Success || (major == 2 && minor < 1)) {
    XCloseDisplay(grab_display_);
    XCloseDisplay(display_);
    grab_display_ = display_ = nullptr;
    return runtime::fail("The X server has no XInput 2.1.");
  }
  int count = 0;
  XIDeviceInfo* devices = XIQueryDevice(display_, XIAllDevices, &count);
  for (int i = 0; i < count; ++i) {
    if (std::strstr(devices[i].name, "XTEST") != nullptr) xtest_devices_.insert(devices[i].deviceid);
  }
  XIFreeDeviceInfo(devices);
  // Grabs another client holds already fail asynchronously with BadAccess.
  grab_errors_route_.emplace(grab_display_, [this](unsigned char code) {
    // Only a refusal counts: a grab or release on a window that has just gone fails with
    // BadWindow, and the focus has moved on then.
    if (code == BadAccess) ++grab_errors_;
  });
  // The window manager names the window it gives the focus to, often before the program
  // takes it; the focus that comes back to the root shows there too.
  active_window_atom_ = XInternAtom(grab_display_, "_NET_ACTIVE_WINDOW", False);
  XSelectInput(grab_display_, DefaultRootWindow(grab_display_), PropertyChangeMask | FocusChangeMask);
  xkb_event_ = select_keyboard_map_changes(display_);
  select_group_changes(display_);
  read_keyboard_map();
  return {};
}

void XInputHooks::read_keyboard_map() {
  lock_variants_ = lock_variants_of(display_);
  const unsigned group = group_in_force(display_);
  std::lock_guard lock(mutex_);
  keymap_ = X11KeyMap(display_);
  group_ = group;
}

runtime::Status XInputHooks::install_keyboard(platform::KeyHookProc proc) {
  if (auto connected = connect(); !connected) return connected;
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(bits, XI_RawKeyPress);
  XISetMask(bits, XI_RawKeyRelease);
  XISetMask(bits, XI_RawButtonPress);
  XISetMask(bits, XI_RawButtonRelease);
  XIEventMask mask{XIAllMasterDevices, sizeof(bits), bits};
  XISelectEvents(display_, DefaultRootWindow(display_), &mask, 1);
  keyboard_ = std::move(proc);
  refresh_key_state();
  set_key_window(DefaultRootWindow(grab_display_));
  regrab();
  follow_focus();
  return {};
}

runtime::Status XInputHooks::install_mouse(platform::MouseHookProc proc) {
  if (auto connected = connect(); !connected) return connected;
  mouse_ = std::move(proc);
  return {};
}

void XInputHooks::remove_hooks() {
  keyboard_ = nullptr;
  mouse_ = nullptr;
  if (grab_display_ == nullptr) return;
  ungrab();
  XFlush(grab_display_);
}

void XInputHooks::set_swallow_chords(const std::vector<std::vector<std::uint32_t>>& chords) {
  {
    std::lock_guard lock(mutex_);
    chords_ = chords;
  }
  wake(wake_regrab);
}

void XInputHooks::set_momentary_chords(const std::vector<std::vector<std::uint32_t>>& chords) {
  {
    std::lock_guard lock(mutex_);
    momentary_chords_ = chords;
  }
  wake(wake_regrab);
}

void XInputHooks::wake(std::uint64_t reason) {
  wake_reasons_ |= reason;
  const std::uint64_t one = 1;
  if (wake_fd_ >= 0) (void)!write(wake_fd_, &one, sizeof one);
}

void XInputHooks::quit() { wake(wake_quit); }

void XInputHooks::ungrab() { apply_grabs({}); }

void XInputHooks::regrab() {
  if (grab_display_ == nullptr || !keyboard_) return;
  std::vector<Grab> wanted;
  std::vector<std::vector<std::uint32_t>> taken;
  {
    std::lock_guard lock(mutex_);
    taken = chords_;
    taken.insert(taken.end(), momentary_chords_.begin(), momentary_chords_.end());
    // A chord matches only when exactly its keys are held: it completes on one of its
    // other keys with exactly its modifiers down.
    for (const auto& chord : taken) {
      unsigned modifiers = 0;
      for (std::uint32_t key : chord) modifiers |= modifier_mask(key);
      for (std::uint32_t key : chord) {
        if (platform::vk::is_modifier(key)) continue;
        Grab grab{};
        if (const int button = button_of_code(key)) {
          grab = {true, static_cast<unsigned>(button), modifiers};
        } else if (auto keycode = keymap_.keycode_of(key, group_)) {
          grab = {false, *keycode, modifiers};
        } else {
          continue;
        }
        for (unsigned lock_variant : lock_variants_) {
          Grab variant = grab;
          variant.modifiers |= lock_variant;
          if (std::find(wanted.begin(), wanted.end(), variant) == wanted.end()) wanted.push_back(variant);
        }
      }
    }
  }
  apply_grabs(wanted);
  std::lock_guard lock(mutex_);
  grabbed_chords_ = std::move(taken);
  grabbed_.notify_all();
}

bool XInputHooks::wait_until_grabbed(const std::vector<std::uint32_t>& chord, std::chrono::milliseconds patience) {
  std::unique_lock lock(mutex_);
  return grabbed_.wait_for(lock, patience, [&] {
    return std::find(grabbed_chords_.begin(), grabbed_chords_.end(), chord) != grabbed_chords_.end();
  });
}

void XInputHooks::apply_grabs(const std::vector<Grab>& wanted) {
  // Only what changed is released and taken, so the grabs that stay never lapse; after a
  // refusal every grab is asked for again, as the refused one is not known.
  if (!retry_grabs_ && wanted == grabs_) return;
  const Window root = DefaultRootWindow(grab_display_);
  for (const Grab& grab : grabs_) {
    if (std::find(wanted.begin(), wanted.end(), grab) != wanted.end()) continue;
    if (grab.button) {
      XUngrabButton(grab_display_, grab.code, grab.modifiers, root);
    } else {
      XUngrabKey(grab_display_, static_cast<int>(grab.code), grab.modifiers, key_window_);
    }
  }
  grab_errors_ = 0;
  for (const Grab& grab : wanted) {
    if (!retry_grabs_ && std::find(grabs_.begin(), grabs_.end(), grab) != grabs_.end()) continue;
    if (grab.button) {
      XGrabButton(grab_display_, grab.code, grab.modifiers, root, False, ButtonPressMask | ButtonReleaseMask,
                  GrabModeSync, GrabModeAsync, None, None);
    } else {
      XGrabKey(grab_display_, static_cast<int>(grab.code), grab.modifiers, key_window_, False, GrabModeAsync,
               GrabModeSync);
    }
  }
  XSync(grab_display_, False);
  grabs_ = wanted;
  retry_grabs_ = grab_errors_ > 0;
  if (retry_grabs_) runtime::log("hook: another program holds a chord's keys; they can't be swallowed");
}

void XInputHooks::set_key_window(unsigned long window) {
  std::lock_guard lock(mutex_);
  key_window_ = window;
}

unsigned long XInputHooks::key_window() {
  std::lock_guard lock(mutex_);
  return key_window_;
}

bool XInputHooks::take_key_grabs(unsigned long window) {
  grab_errors_ = 0;
  for (const Grab& grab : grabs_) {
    if (grab.button) continue;
    XGrabKey(grab_display_, static_cast<int>(grab.code), grab.modifiers, window, False, GrabModeAsync, GrabModeSync);
  }
  XSync(grab_display_, False);
  return grab_errors_ == 0;
}

void XInputHooks::release_key_grabs(unsigned long window) {
  for (const Grab& grab : grabs_) {
    if (!grab.button) XUngrabKey(grab_display_, static_cast<int>(grab.code), grab.modifiers, window);
  }
}

void XInputHooks::watch_active_window() {
  const Window root = DefaultRootWindow(grab_display_);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(grab_display_, root, active_window_atom_, 0, 1, False, XA_WINDOW, &type, &format, &count,
                         &after, &data) != Success) {
    return;
  }
  const Window active = data != nullptr && format == 32 && count == 1 ? *reinterpret_cast<Window*>(data) : None;
  if (data != nullptr) XFree(data);
  if (active != None && active != root && active != key_window_) XSelectInput(grab_display_, active, FocusChangeMask);
}

void XInputHooks::follow_focus() {
  if (grab_display_ == nullptr || !keyboard_) return;
  const Window root = DefaultRootWindow(grab_display_);
  Window focus = None;
  int revert = 0;
  XGetInputFocus(grab_display_, &focus, &revert);
  const Window target = focus == None || focus == PointerRoot ? root : focus;
  if (target == key_window_) return;
  // Released on the old window first: a grab left on an ancestor of the new one would win.
  release_key_grabs(key_window_);
  // The focused window tells when the focus leaves it.
  if (key_window_ != root) XSelectInput(grab_display_, key_window_, NoEventMask);
  if (target != root) XSelectInput(grab_display_, target, FocusChangeMask);
  set_key_window(target);
  if (take_key_grabs(target) || target == root) return;
  release_key_grabs(target);
  set_key_window(root);
  if (!take_key_grabs(root)) runtime::log("hook: another program holds a chord's keys; they can't be swallowed");
}

void XInputHooks::refresh_key_state() {
  char state[32] = {};
  XQueryKeymap(display_, state);
  for (unsigned keycode = 0; keycode < keys_.size(); ++keycode) {
    keys_[keycode] = (state[keycode / 8] >> (keycode % 8)) & 1;
  }
}

bool XInputHooks::key_down(std::uint32_t code) {
  if (code >= platform::vk::mouse_middle && code <= platform::vk::mouse_side_second) return buttons_[code];
  std::optional<unsigned> keycode;
  {
    std::lock_guard lock(mutex_);
    keycode = keymap_.keycode_of(code, group_);
  }
  return keycode && keys_[*keycode];
}

void XInputHooks::raise_thread_priority() {
  // Only a privileged process may raise itself; otherwise the hook thread keeps its priority.
  (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), -10);
}

void XInputHooks::answer(bool button, unsigned code, unsigned long time) {
  const Verdict& verdict = button ? last_button_ : last_key_;
  const bool swallow = verdict.code == code && verdict.time == time && verdict.swallowed;
  const int mode = button ? (swallow ? AsyncPointer : ReplayPointer) : (swallow ? AsyncKeyboard : ReplayKeyboard);
  XAllowEvents(grab_display_, mode, time);
  XFlush(grab_display_);
  (button ? waiting_button_ : waiting_key_).reset();
}

void XInputHooks::handle_grabbed(XEvent& event) {
  if (event.type == PropertyNotify && event.xproperty.atom == active_window_atom_) {
    watch_active_window();
    follow_focus();
    return;
  }
  if (event.type == FocusIn || event.type == FocusOut) {
    follow_focus();
    return;
  }
  if (event.type != KeyPress && event.type != ButtonPress) return;
  const bool button = event.type == ButtonPress;
  const unsigned code = button ? event.xbutton.button : event.xkey.keycode;
  const unsigned long time = button ? event.xbutton.time : event.xkey.time;
  const Verdict& verdict = button ? last_button_ : last_key_;
  if (verdict.code == code && verdict.time == time) {
    answer(button, code, time);
  } else {
    (button ? waiting_button_ : waiting_key_) = Waiting{code, time};
  }
}

void XInputHooks::handle_raw(XEvent& event) {
  if (event.type == MappingNotify) XRefreshKeyboardMapping(&event.xmapping);
  if (is_keyboard_map_change(event, xkb_event_)) {
    // Another program, or this one's key injection, changed the keyboard map or put in a
    // new layout: the chords' keys and the lock modifiers may have moved.
    const std::vector<unsigned> locks_before = lock_variants_;
    read_keyboard_map();
    regrab();
    if (lock_variants_ != locks_before) runtime::log("hook: the lock keys moved to other modifiers; chords grabbed again");
    return;
  }
  if (const auto group = group_change(event, xkb_event_)) {
    // The user switched layouts: a chord's letter is on the key that gives it now.
    bool changed = false;
    {
      std::lock_guard lock(mutex_);
      changed = group_ != *group;
      group_ = *group;
    }
    if (changed) regrab();
    return;
  }
  if (event.type != GenericEvent || event.xcookie.extension != xi_opcode_) return;
  if (!XGetEventData(display_, &event.xcookie)) return;
  const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
  const int type = event.xcookie.evtype;
  const bool injected = xtest_devices_.contains(raw->sourceid);
  const auto code = static_cast<unsigned>(raw->detail);
  if (type == XI_RawKeyPress || type == XI_RawKeyRelease) {
    const bool down = type == XI_RawKeyPress;
    const bool repeat_of_replay = down && code == last_key_.code && raw->time == last_key_.time;
    if (code < keys_.size()) keys_[code] = down;
    std::uint32_t vk = 0;
    {
      std::lock_guard lock(mutex_);
      vk = keymap_.vk_of(code, group_);
    }
    if (!repeat_of_replay) {
      const bool swallow = vk != 0 && keyboard_ && keyboard_(platform::KeyHookEvent{vk, down, injected});
      if (down) last_key_ = {code, raw->time, swallow};
    }
    if (waiting_key_ && waiting_key_->code == code && waiting_key_->time == raw->time) answer(false, code, raw->time);
    // A chord's keys come after its modifiers: a focus that moved without the window
    // manager's word (inside a program) is followed before the key that completes it.
    if (down) follow_focus();
  } else if (type == XI_RawButtonPress || type == XI_RawButtonRelease) {
    const bool down = type == XI_RawButtonPress;
    const platform::MouseButton button = button_of(raw->detail);
    if (auto mouse = mouse_code(button)) buttons_[mouse] = down;
    const bool swallow = mouse_ && mouse_(platform::MouseHookEvent{button, down, injected});
    if (down) last_button_ = {code, raw->time, swallow};
    if (waiting_button_ && waiting_button_->code == code && waiting_button_->time == raw->time) {
      answer(true, code, raw->time);
    }
  }
  XFreeEventData(display_, &event.xcookie);
}

void XInputHooks::run_loop(std::chrono::milliseconds timer_period, std::function<void()> on_timer) {
  auto arm = [&] { return runtime::clock().schedule_after(timer_period, [this] { wake(wake_timer); }); };
  runtime::TimerId timer = arm();
  while (true) {
    if (display_ != nullptr) {
      // Raw events first: a grabbed press waits on the verdict of its raw event.
      for (auto [connection, handle] : {std::pair{display_, &XInputHooks::handle_raw},
                                        std::pair{grab_display_, &XInputHooks::handle_grabbed}}) {
        while (XPending(connection) > 0) {
          XEvent event;
          XNextEvent(connection, &event);
          (this->*handle)(event);
        }
      }
    }
    const bool waiting = waiting_key_ || waiting_button_;
    pollfd fds[3] = {{wake_fd_, POLLIN, 0},
                     {display_ ? ConnectionNumber(display_) : -1, POLLIN, 0},
                     {grab_display_ ? ConnectionNumber(grab_display_) : -1, POLLIN, 0}};
    const int ready = poll(fds, 3, waiting ? raw_event_patience_ms : -1);
    if (ready < 0) continue;
    if (ready == 0) {
      if (waiting_key_) answer(false, waiting_key_->code, waiting_key_->time);
      if (waiting_button_) answer(true, waiting_button_->code, waiting_button_->time);
      continue;
    }
    std::uint64_t count = 0;
    if (fds[0].revents & POLLIN) (void)!read(wake_fd_, &count, sizeof count);
    const std::uint64_t reasons = wake_reasons_.exchange(0);
    if (reasons & wake_quit) break;
    if (reasons & wake_regrab) regrab();
    if (reasons & wake_timer) {
      timer = arm();
      if (display_ != nullptr) refresh_key_state();
      follow_focus();
      on_timer();
    }
  }
  runtime::clock().cancel(timer);
}

}  // namespace tirnel::platform_linux
