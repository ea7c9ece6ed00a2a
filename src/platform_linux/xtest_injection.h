#pragma once
// Key and mouse injection through XTest on a connection of its own. Virtual-key codes go to
// the keys of the keyboard map; a character that no key carries is typed through a spare key
// mapped to it for the length of the keystroke. The map follows changes other programs make.

#include <mutex>

#include "platform/key_injection.h"
#include "platform_linux/x11_keymap.h"

// Xlib stays out of the headers: it defines names (Status, None) the rest of the program uses.
struct _XDisplay;

namespace tirnel::platform_linux {

class XTestInjection final : public platform::KeyInjection {
 public:
  XTestInjection();
  ~XTestInjection() override;
  void send_keys(std::span<const platform::KeyInput> batch) override;
  void send_mouse(std::span<const platform::MouseInput> batch) override;

 private:
  void type_character(char32_t character, bool up);
  // Reads what the server sent (this connection selects nothing but is told of every change
  // of the keyboard map) and rebuilds the key map after a change.
  void follow_mapping_changes();

  std::mutex mutex_;
  _XDisplay* display_ = nullptr;
  X11KeyMap keymap_;  // its unbound key is borrowed for characters off the map
};

}  // namespace tirnel::platform_linux
