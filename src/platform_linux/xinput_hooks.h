#pragma once
// The input hooks on X11: XInput2 raw key and button events, observed on the root window on a
// connection of the hook thread's own, see every physical event; events that come from an
// XTEST device (this program's own injection among them) are flagged as injected. Swallowing
// works through a synchronous passive grab of exactly the key combinations that can complete
// a chord (under every combination of Caps Lock, Num Lock and Scroll Lock, wherever the
// keyboard map puts them): each grabbed press is answered at once with replay or swallow as
// the procedure decided, so nothing else is ever withheld from the focused program. The
// middle and side buttons of mouse chords are grabbed the same way, on the root window. The
// keys are grabbed on the focused window itself, which follows the focus: a grab on one of its
// ancestors would take the focus from it for as long as the key is down, and programs close
// their popups when they lose it. The keyboard map is read again whenever it changes, and the
// chords' keys follow the group in force.

#include <array>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "platform/input_hooks.h"
#include "platform_linux/x11_connection.h"
#include "platform_linux/x11_errors.h"
#include "platform_linux/x11_keymap.h"

// Xlib stays out of the headers: it defines names (Status, None) the rest of the program uses.
struct _XDisplay;

namespace tirnel::platform_linux {

class XInputHooks final : public platform::InputHooks {
 public:
  // Connects to the X server of `display_name` (DISPLAY's form) once the hooks are installed,
  // waiting for it as long as `patience` says.
  explicit XInputHooks(std::string display_name = display_of_environment(), X11Patience patience = {});
  ~XInputHooks() override;

  runtime::Status install_keyboard(platform::KeyHookProc proc) override;
  runtime::Status install_mouse(platform::MouseHookProc proc) override;
  void remove_hooks() override;
  void run_loop(std::chrono::milliseconds timer_period, std::function<void()> on_timer) override;
  void quit() override;
  void set_swallow_chords(const std::vector<std::vector<std::uint32_t>>& chords) override;
  void set_momentary_chords(const std::vector<std::vector<std::uint32_t>>& chords) override;
  bool key_down(std::uint32_t vk) override;
  void raise_thread_priority() override;

  // Waits until the hook thread holds the grabs of `chord`, as it was set (real time, at most
  // `patience`): for a caller that plays the chord right after setting it.
  bool wait_until_grabbed(const std::vector<std::uint32_t>& chord, std::chrono::milliseconds patience);
  // The window the key grabs are on now: for a caller that plays a chord right after moving
  // the focus.
  unsigned long key_window();

 private:
  runtime::Status connect();
  void wake(std::uint64_t reason);
  void read_keyboard_map();
  void ungrab();
  void regrab();
  // Moves the key grabs to the window that has the focus now, or to the root where the focus
  // is on no window (or another program holds a chord's keys on that one).
  void follow_focus();
  // Takes the key grabs on `window`; false when another client holds one of them there.
  bool take_key_grabs(unsigned long window);
  void release_key_grabs(unsigned long window);
  void set_key_window(unsigned long window);
  // The window manager names the window it gives the focus to, often before the program takes
  // it: that window's own focus event tells when it has.
  void watch_active_window();
  void refresh_key_state();
  void handle_raw(union _XEvent& event);
  void handle_grabbed(union _XEvent& event);
  // Passes the grabbed press on or swallows it, as its raw event's verdict says.
  void answer(bool button, unsigned code, unsigned long time);

  const std::string display_name_;
  const X11Patience patience_;
  // Used on the hook thread only, apart from the wake-up descriptor and what the mutex guards.
  _XDisplay* display_ = nullptr;       // raw events, the key state
  _XDisplay* grab_display_ = nullptr;  // the passive grabs and their presses
  int xi_opcode_ = 0;
  int xkb_event_ = -1;
  int wake_fd_ = -1;
  std::atomic<std::uint64_t> wake_reasons_{0};
  std::set<int> xtest_devices_;
  platform::KeyHookProc keyboard_;
  platform::MouseHookProc mouse_;
  struct Grab {
    bool button;
    unsigned code;  // key code or button
    unsigned modifiers;
    friend bool operator==(const Grab&, const Grab&) = default;
  };
  // Takes only what differs from the grabs held now.
  void apply_grabs(const std::vector<Grab>& wanted);
  std::vector<Grab> grabs_;  // with their lock variants
  // Where the key grabs are: the focused window, or the root. Written on the hook thread
  // under the mutex.
  unsigned long key_window_ = 0;
  unsigned long active_window_atom_ = 0;
  bool retry_grabs_ = false;  // another client refused one of them
  std::vector<unsigned> lock_variants_;
  std::optional<X11ErrorRoute> grab_errors_route_;
  std::atomic<int> grab_errors_{0};
  // The verdict of the last raw press of keys and of buttons, for its grabbed press (same
  // code, same time).
  struct Verdict {
    unsigned code = 0;
    unsigned long time = 0;
    bool swallowed = false;
  };
  Verdict last_key_, last_button_;
  // A grabbed press that came before its raw event.
  struct Waiting {
    unsigned code;
    unsigned long time;
  };
  std::optional<Waiting> waiting_key_, waiting_button_;

  std::mutex mutex_;
  X11KeyMap keymap_;
  unsigned group_ = 0;  // the keyboard group in force
  std::vector<std::vector<std::uint32_t>> chords_;
  std::vector<std::vector<std::uint32_t>> momentary_chords_;
  std::vector<std::vector<std::uint32_t>> grabbed_chords_;  // as of the last grab
  std::condition_variable grabbed_;
  std::array<std::atomic<bool>, 256> keys_{};
  std::array<std::atomic<bool>, 8> buttons_{};  // by the program's mouse codes
};

}  // namespace tirnel::platform_linux
