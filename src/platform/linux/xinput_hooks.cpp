#include <X11/extensions/XInput2.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>

#include "platform/key_codes.h"
#include "runtime/clock.h"
#include "runtime/log.h"

// Xlib names the X protocol's status type Status, as the program names its results.
#undef Status

#include "platform/linux/xinput_hooks.h"

namespace tirnel::platform {
namespace {

constexpr std::uint64_t wake_timer = 1, wake_regrab = 2, wake_quit = 4;

// Lock, Num Lock (Mod2) and both, besides none: a grab must not depend on them.
constexpr unsigned lock_variants[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

unsigned modifier_mask(std::uint32_t vk) {
  switch (vk) {
    case vk::shift: return ShiftMask;
    case vk::control: return ControlMask;
    case vk::alt: return Mod1Mask;
    case vk::win: return Mod4Mask;
    default: return 0;
  }
}

MouseButton button_of(int detail) {
  switch (detail) {
    case 1: return MouseButton::left;
    case 2: return MouseButton::middle;
    case 3: return MouseButton::right;
    case 8: return MouseButton::side_first;
    case 9: return MouseButton::side_second;
    default: return MouseButton::other;
  }
}

std::uint32_t mouse_code(MouseButton button) {
  switch (button) {
    case MouseButton::middle: return vk::mouse_middle;
    case MouseButton::side_first: return vk::mouse_side_first;
    case MouseButton::side_second: return vk::mouse_side_second;
    default: return 0;
  }
}

// Grabs another client holds already fail asynchronously with BadAccess.
std::atomic<int> grab_errors{0};
int (*previous_handler)(Display*, XErrorEvent*) = nullptr;
Display* grabbing_display = nullptr;

int note_grab_error(_XDisplay* display, XErrorEvent* error) {
  if (display == grabbing_display) {
    ++grab_errors;
    return 0;
  }
  return previous_handler ? previous_handler(display, error) : 0;
}

}  // namespace

XInputHooks::XInputHooks() : wake_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

XInputHooks::~XInputHooks() {
  if (display_ != nullptr) XCloseDisplay(display_);
  if (wake_fd_ >= 0) close(wake_fd_);
}

runtime::Status XInputHooks::connect() {
  if (display_ != nullptr) return {};
  display_ = XOpenDisplay(nullptr);
  if (display_ == nullptr) return runtime::fail("The X display can't be opened.");
  int event = 0, error = 0, major = 2, minor = 0;
  if (!XQueryExtension(display_, "XInputExtension", &xi_opcode_, &event, &error) ||
      XIQueryVersion(display_, &major, &minor) != Success) {
    XCloseDisplay(display_);
    display_ = nullptr;
    return runtime::fail("The X server has no XInput 2.");
  }
  int count = 0;
  XIDeviceInfo* devices = XIQueryDevice(display_, XIAllDevices, &count);
  for (int i = 0; i < count; ++i) {
    if (std::strstr(devices[i].name, "XTEST") != nullptr) xtest_devices_.insert(devices[i].deviceid);
  }
  XIFreeDeviceInfo(devices);
  std::lock_guard lock(mutex_);
  keymap_ = X11KeyMap(display_);
  return {};
}

runtime::Status XInputHooks::install_keyboard(KeyHookProc proc) {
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
  regrab();
  return {};
}

runtime::Status XInputHooks::install_mouse(MouseHookProc proc) {
  if (auto connected = connect(); !connected) return connected;
  mouse_ = std::move(proc);
  return {};
}

void XInputHooks::remove_hooks() {
  keyboard_ = nullptr;
  mouse_ = nullptr;
  if (display_ == nullptr) return;
  XUngrabKey(display_, AnyKey, AnyModifier, DefaultRootWindow(display_));
  grabs_.clear();
  XFlush(display_);
}

void XInputHooks::set_swallow_chords(const std::vector<std::vector<std::uint32_t>>& chords) {
  {
    std::lock_guard lock(mutex_);
    chords_ = chords;
  }
  wake(wake_regrab);
}

void XInputHooks::wake(std::uint64_t reason) {
  wake_reasons_ |= reason;
  const std::uint64_t one = 1;
  if (wake_fd_ >= 0) (void)!write(wake_fd_, &one, sizeof one);
}

void XInputHooks::quit() { wake(wake_quit); }

void XInputHooks::regrab() {
  if (display_ == nullptr || !keyboard_) return;
  const Window root = DefaultRootWindow(display_);
  for (const Grab& grab : grabs_) {
    for (unsigned lock : lock_variants) XUngrabKey(display_, static_cast<int>(grab.keycode), grab.modifiers | lock, root);
  }
  grabs_.clear();
  std::vector<std::vector<std::uint32_t>> chords;
  {
    std::lock_guard lock(mutex_);
    chords = chords_;
    // The completing key of a chord is one of its other keys; the modifiers pass anyway.
    for (const auto& chord : chords) {
      unsigned modifiers = 0;
      for (std::uint32_t key : chord) modifiers |= modifier_mask(key);
      for (std::uint32_t key : chord) {
        if (vk::is_modifier(key) || key <= vk::mouse_side_second) continue;
        if (auto keycode = keymap_.keycode_of(key)) grabs_.push_back({*keycode, modifiers});
      }
    }
  }
  grabbing_display = display_;
  previous_handler = XSetErrorHandler(note_grab_error);
  grab_errors = 0;
  for (const Grab& grab : grabs_) {
    for (unsigned lock : lock_variants) {
      XGrabKey(display_, static_cast<int>(grab.keycode), grab.modifiers | lock, root, False, GrabModeAsync, GrabModeSync);
    }
  }
  XSync(display_, False);
  XSetErrorHandler(previous_handler);
  if (grab_errors > 0) runtime::log("hook: another program holds a chord's keys; they can't be swallowed");
}

void XInputHooks::refresh_key_state() {
  char state[32] = {};
  XQueryKeymap(display_, state);
  for (unsigned keycode = 0; keycode < keys_.size(); ++keycode) {
    keys_[keycode] = (state[keycode / 8] >> (keycode % 8)) & 1;
  }
}

bool XInputHooks::key_down(std::uint32_t code) {
  if (code >= vk::mouse_middle && code <= vk::mouse_side_second) return buttons_[code];
  std::optional<unsigned> keycode;
  {
    std::lock_guard lock(mutex_);
    keycode = keymap_.keycode_of(code);
  }
  return keycode && keys_[*keycode];
}

void XInputHooks::raise_thread_priority() {
  // Only a privileged process may raise itself; otherwise the hook thread keeps its priority.
  (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), -10);
}

void XInputHooks::answer_grab(unsigned keycode, unsigned long time) {
  const bool swallow = keycode == last_press_keycode_ && time == last_press_time_ && last_press_swallowed_;
  XAllowEvents(display_, swallow ? AsyncKeyboard : ReplayKeyboard, time);
  XFlush(display_);
}

void XInputHooks::handle(XEvent& event) {
  if (event.type == KeyPress) {
    const auto& press = event.xkey;
    if (press.keycode == last_press_keycode_ && press.time == last_press_time_) {
      answer_grab(press.keycode, press.time);
    } else {
      grab_waiting_ = true;
      waiting_keycode_ = press.keycode;
      waiting_time_ = press.time;
    }
    return;
  }
  if (event.type != GenericEvent || event.xcookie.extension != xi_opcode_) return;
  if (!XGetEventData(display_, &event.xcookie)) return;
  const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
  const int type = event.xcookie.evtype;
  const bool injected = xtest_devices_.contains(raw->sourceid);
  if (type == XI_RawKeyPress || type == XI_RawKeyRelease) {
    const bool down = type == XI_RawKeyPress;
    const auto keycode = static_cast<unsigned>(raw->detail);
    const bool repeat_of_replay = down && keycode == last_press_keycode_ && raw->time == last_press_time_;
    if (keycode < keys_.size()) keys_[keycode] = down;
    std::uint32_t vk = 0;
    {
      std::lock_guard lock(mutex_);
      vk = keymap_.vk_of(keycode);
    }
    if (!repeat_of_replay) {
      const bool swallow = vk != 0 && keyboard_ && keyboard_(KeyHookEvent{vk, down, injected});
      if (down) {
        last_press_keycode_ = keycode;
        last_press_time_ = raw->time;
        last_press_swallowed_ = swallow;
      }
    }
    if (grab_waiting_ && waiting_keycode_ == keycode && waiting_time_ == raw->time) {
      grab_waiting_ = false;
      answer_grab(keycode, raw->time);
    }
  } else if (type == XI_RawButtonPress || type == XI_RawButtonRelease) {
    const bool down = type == XI_RawButtonPress;
    const MouseButton button = button_of(raw->detail);
    if (auto code = mouse_code(button)) buttons_[code] = down;
    if (mouse_) (void)mouse_(MouseHookEvent{button, down, injected});
  }
  XFreeEventData(display_, &event.xcookie);
}

void XInputHooks::run_loop(std::chrono::milliseconds timer_period, std::function<void()> on_timer) {
  auto arm = [&] { return runtime::clock().schedule_after(timer_period, [this] { wake(wake_timer); }); };
  runtime::TimerId timer = arm();
  while (true) {
    if (display_ != nullptr) {
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        handle(event);
      }
    }
    pollfd fds[2] = {{wake_fd_, POLLIN, 0}, {display_ ? ConnectionNumber(display_) : -1, POLLIN, 0}};
    if (poll(fds, display_ ? 2 : 1, -1) < 0) continue;
    std::uint64_t count = 0;
    if (fds[0].revents & POLLIN) (void)!read(wake_fd_, &count, sizeof count);
    const std::uint64_t reasons = wake_reasons_.exchange(0);
    if (reasons & wake_quit) break;
    if (reasons & wake_regrab) regrab();
    if (reasons & wake_timer) {
      timer = arm();
      if (display_ != nullptr) refresh_key_state();
      on_timer();
    }
  }
  runtime::clock().cancel(timer);
}

}  // namespace tirnel::platform
