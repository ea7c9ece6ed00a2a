#pragma once
// The system-wide keyboard and mouse hooks: every physical key and button event reaches the
// installed procedure on the hook thread before any program sees it, and the procedure decides
// whether the event passes on or is swallowed. Events that a program injected carry a flag.
// Key codes are virtual-key codes before folding: left and right Shift, Ctrl, Alt and Win
// keep their own codes (160 to 165, 91 and 92).

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/service_slot.h"
#include "runtime/error.h"

namespace tirnel::platform {

struct KeyHookEvent {
  std::uint32_t vk = 0;
  bool down = false;
  bool injected = false;
};

enum class MouseButton { left, right, middle, side_first, side_second, other };

struct MouseHookEvent {
  MouseButton button = MouseButton::other;  // moves and the wheel are `other`
  bool down = false;
  bool injected = false;
};

// Answers true to swallow the event. Runs on the hook thread and must return quickly.
using KeyHookProc = std::function<bool(const KeyHookEvent&)>;
using MouseHookProc = std::function<bool(const MouseHookEvent&)>;

class InputHooks {
 public:
  virtual ~InputHooks() = default;

  // Called on the hook thread. Installing replaces a hook of the same kind.
  virtual runtime::Status install_keyboard(KeyHookProc proc) = 0;
  virtual runtime::Status install_mouse(MouseHookProc proc) = 0;
  virtual void remove_hooks() = 0;

  // Runs the hook thread's message loop on the calling thread: hook events go to the installed
  // procedures, and `on_timer` runs on this thread every `timer_period` of the process clock,
  // until quit().
  virtual void run_loop(std::chrono::milliseconds timer_period, std::function<void()> on_timer) = 0;
  virtual void quit() = 0;

  // The chords the procedures may answer "swallow" for (folded codes, in any order). A system
  // that can only withhold events it was told of in advance uses these; others ignore them.
  // Callable from any thread.
  virtual void set_swallow_chords(const std::vector<std::vector<std::uint32_t>>& chords) = 0;
  // Chords the procedures may answer "swallow" for only for a while, on top of the swallow
  // chords (the cancel chord while a dictation runs); an empty list releases them. Callable
  // from any thread.
  virtual void set_momentary_chords(const std::vector<std::vector<std::uint32_t>>& chords) = 0;

  // Whether the physical key with that (unfolded) code is down now, by the system's own key
  // state rather than by the events seen. Callable from any thread; never blocks for long.
  virtual bool key_down(std::uint32_t vk) = 0;

  // Gives the calling thread the highest priority the process may take; may do nothing.
  virtual void raise_thread_priority() = 0;
};

InputHooks& input_hooks();

class ScopedInputHooks : public ScopedService<InputHooks> {
 public:
  explicit ScopedInputHooks(InputHooks& replacement);
};

}  // namespace tirnel::platform
