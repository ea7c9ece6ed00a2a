#pragma once
// Virtual-key codes against the X server's key codes, by the keyboard map's first keysym of
// each key: the translation between the program's key codes and what the X server reports
// and injects.

#include <array>
#include <cstdint>
#include <optional>

// Xlib stays out of the headers: it defines names (Status, None) the rest of the program uses.
struct _XDisplay;

namespace tirnel::platform_linux {

class X11KeyMap {
 public:
  explicit X11KeyMap(_XDisplay* display);
  X11KeyMap() = default;

  // 0 when the key has no virtual-key code.
  std::uint32_t vk_of(unsigned keycode) const { return keycode < vks_.size() ? vks_[keycode] : 0; }
  // The first key that carries the code; none when the map has no such key.
  std::optional<unsigned> keycode_of(std::uint32_t vk) const;
  // The last key that carries no keysym at all, free to be borrowed.
  std::optional<unsigned> unbound_keycode() const { return unbound_keycode_; }

 private:
  std::array<std::uint32_t, 256> vks_{};
  std::optional<unsigned> unbound_keycode_;
};

// The virtual-key code of a keysym; 0 for keysyms outside the table.
std::uint32_t vk_of_keysym(unsigned long keysym);

}  // namespace tirnel::platform_linux
