#pragma once
// Virtual-key codes against the X server's key codes, from the keyboard map's keysyms in every
// group: the translation between the program's key codes and what the X server reports and
// injects. The chords count a key by what it gives, with or without Shift, in the group in
// force, as a layout's own key codes follow its letters; a group whose main block carries no
// Latin letter at all (Russian, Greek and the like) gives those keys the codes of their
// places on a US keyboard. Injection presses keys that give a virtual key's keysym without
// Shift, and types a character on the key that gives it without Shift or with Shift alone.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// Xlib stays out of the headers: it defines names (Status, None) the rest of the program uses.
struct _XDisplay;
union _XEvent;

namespace tirnel::platform_linux {

class X11KeyMap {
 public:
  explicit X11KeyMap(_XDisplay* display);
  X11KeyMap() = default;

  // The chords' code of the key with `group` in force; 0 when the key has none.
  std::uint32_t vk_of(unsigned keycode, unsigned group) const;
  // The first key that has the chords' code with `group` in force; none when no key has it.
  std::optional<unsigned> keycode_of(std::uint32_t vk, unsigned group) const;

  // A key that gives `vk`'s keysym without Shift in `group` (or in the group a key of fewer
  // groups falls back to), or else in another group, which is then named: it must be locked
  // for the press.
  struct Press {
    unsigned keycode;
    std::optional<unsigned> group;
  };
  std::optional<Press> key_carrying(std::uint32_t vk, unsigned group) const;
  // A key that gives `keysym` in `group` (or the group it falls back to) without Shift, else
  // one that gives it with Shift alone.
  struct Typing {
    unsigned keycode;
    bool shift;
  };
  std::optional<Typing> key_typing(unsigned long keysym, unsigned group) const;
  // What the key gives in its first group without Shift and with Shift alone; 0 for nothing.
  std::array<unsigned long, 2> levels_of(unsigned keycode) const {
    if (keycode >= keys_.size()) return {};
    return {keys_[keycode].group_keysyms[0], keys_[keycode].shifted_keysyms[0]};
  }

  // The key of the main block at the place of `vk` on a US keyboard; none without key names.
  std::optional<unsigned> keycode_at_place(std::uint32_t vk) const;

  // Keys that carry no keysym at all, free to be borrowed; ascending.
  const std::vector<unsigned>& unbound_keycodes() const { return unbound_; }

 private:
  static constexpr unsigned max_groups = 4;
  struct Key {
    std::array<std::uint32_t, max_groups> chord_vks{};  // with each group of the keyboard in force
    std::array<std::uint32_t, max_groups> group_vks{};  // from each of the key's groups' first level
    std::array<unsigned long, max_groups> group_keysyms{};  // each of the key's groups' first level
    std::array<unsigned long, max_groups> shifted_keysyms{};  // the level Shift alone selects
    unsigned groups = 0;
    unsigned char group_info = 0;  // what a group beyond the key's own falls back to
    std::uint32_t place = 0;  // the code of its place on a US keyboard
  };
  // The key's group that `group` selects.
  static std::optional<unsigned> group_of(const Key& key, unsigned group);

  std::array<Key, 256> keys_{};
  std::vector<unsigned> unbound_;
  unsigned groups_ = 0;  // of the key with the most
};

// What a spare key is to give without Shift and with Shift; 0 for nothing.
struct SpareKey {
  unsigned keycode;
  std::array<unsigned long, 2> levels;
};
// Gives the keys what they are to give, in one change of the keyboard map whatever their
// number: every client of the display reloads its map at each change (the window manager
// grabs its bindings again), so changes are few and together. False when the change could not
// be asked for; the server's refusal is an error on `display`.
bool change_spare_keys(_XDisplay* display, std::span<const SpareKey> keys);

// What a key gives in each of its groups and levels, as the server has it, to be given back
// after a change.
struct KeySymbols {
  unsigned keycode;
  unsigned char group_info;
  unsigned char width;
  std::array<unsigned char, 4> types;
  std::vector<unsigned long> symbols;
};
std::vector<KeySymbols> key_symbols(_XDisplay* display, std::span<const unsigned> keycodes);
// Gives the keys what they gave, in one change; false as change_spare_keys.
bool set_key_symbols(_XDisplay* display, std::span<const KeySymbols> keys);

// Asks the server to tell `display` of every change of the keyboard map: a connection that
// uses the keyboard extension, as Xlib does, is told of none otherwise, not even of a new
// layout. Returns the extension's event code, for is_keyboard_map_change; -1 without it.
int select_keyboard_map_changes(_XDisplay* display);
bool is_keyboard_map_change(const _XEvent& event, int xkb_event);
// Asks the server to tell `display` also of every change of the group in force (after
// select_keyboard_map_changes); group_change gives the new group of such an event.
void select_group_changes(_XDisplay* display);
std::optional<unsigned> group_change(const _XEvent& event, int xkb_event);
unsigned group_in_force(_XDisplay* display);

// The virtual-key code of a keysym; 0 for keysyms outside the table.
std::uint32_t vk_of_keysym(unsigned long keysym);
// The keysym a key gives for `vk` without Shift; 0 for codes outside the table.
unsigned long keysym_of_vk(std::uint32_t vk);

}  // namespace tirnel::platform_linux
