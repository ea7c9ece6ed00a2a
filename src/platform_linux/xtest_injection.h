#pragma once
// Key and mouse injection through XTest on a connection of its own. Virtual-key codes go to
// the keys that give their keysyms without Shift, in the group in force, or else in another
// group, locked for the batch and given back after it; characters go to the keys that type
// them in the group in force, a line break and a tab to Return and Tab. A code or a character
// that no such key has goes to a spare key mapped to it, which keeps it until the spare key is
// needed for another (the one used longest ago goes first, never one the same batch presses)
// or the injection ends. The map follows changes other programs make.

#include <mutex>
#include <optional>
#include <vector>

#include "platform/key_injection.h"
#include "platform_linux/x11_keymap.h"

// Xlib stays out of the headers: it defines names (Status, None) the rest of the program uses.
struct _XDisplay;

namespace tirnel::platform_linux {

class XTestInjection final : public platform::KeyInjection {
 public:
  XTestInjection();
  ~XTestInjection() override;
  runtime::Status send_keys(std::span<const platform::KeyInput> batch) override;
  void send_mouse(std::span<const platform::MouseInput> batch) override;

 private:
  // Maps a spare key to the keysyms (without and with Shift), not one of `in_use`; none when
  // no key is spare.
  std::optional<unsigned> borrow(unsigned long lower, unsigned long upper, const std::vector<unsigned>& in_use);
  // A borrowed key just pressed is the last to be taken for another keysym.
  void used(unsigned keycode);
  // Reads what the server sent (this connection selects nothing but the changes of the
  // keyboard map) and rebuilds the key map after a change.
  void follow_mapping_changes();

  std::mutex mutex_;
  _XDisplay* display_ = nullptr;
  int xkb_event_ = -1;
  X11KeyMap keymap_;
  struct Borrowed {
    unsigned keycode;
    unsigned long keysym;  // without Shift
  };
  std::vector<Borrowed> borrowed_;  // the one used longest ago first
};

}  // namespace tirnel::platform_linux
