#pragma once
// Key and mouse injection through XTest on a connection of its own. Virtual-key codes go to
// the keys that carry their keysyms, in the group in force, or else in another group, locked
// for the batch and given back after it; a code that no group has goes to a spare key that
// keeps its keysym until the injection ends. A character that no key carries is typed through
// a spare key mapped to it for the length of the keystroke. The map follows changes other
// programs make.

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
  void type_character(char32_t character, bool up);
  // Maps a spare key to the keysym of `vk`; none when it has none or no key is spare.
  std::optional<X11KeyMap::Press> borrow(std::uint32_t vk);
  // Reads what the server sent (this connection selects nothing but the changes of the
  // keyboard map) and rebuilds the key map after a change.
  void follow_mapping_changes();

  std::mutex mutex_;
  _XDisplay* display_ = nullptr;
  int xkb_event_ = -1;
  X11KeyMap keymap_;  // its last unbound key is borrowed for characters off the map
  struct Borrowed {
    unsigned keycode;
    unsigned long keysym;
  };
  std::vector<Borrowed> borrowed_;  // for virtual-key codes off the map
};

}  // namespace tirnel::platform_linux
