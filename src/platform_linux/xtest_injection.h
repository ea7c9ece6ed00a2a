#pragma once
// Key and mouse injection through XTest on a connection of its own. Virtual-key codes go to
// the keys that give their keysyms without Shift, in the group in force, or else in another
// group, locked for the batch and given back after it; characters go to the keys that type
// them in the group in force, with Shift where a key has them only there, a line break and a
// tab to Return and Tab. What no such key has goes to spare keys, two keysyms to a key (the
// second with Shift), all those a batch needs mapped in one change of the keyboard map, since
// every client of the display reloads its map at each change. A batch that needs more than the
// spare keys hold goes out in parts, each mapped in one change once the window in front has
// read the part before. A spare key keeps what it was given until it is needed for another
// (the one used longest ago goes first) or the injection ends. The map follows changes other
// programs make.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/key_injection.h"
#include "platform_linux/x11_errors.h"
#include "platform_linux/x11_keymap.h"

// Xlib stays out of the headers: it defines names (Status, None) the rest of the program uses.
struct _XDisplay;
union _XEvent;

namespace tirnel::platform_linux {

class XTestInjection final : public platform::KeyInjection {
 public:
  XTestInjection();
  ~XTestInjection() override;
  runtime::Status send_keys(std::span<const platform::KeyInput> batch) override;
  void send_mouse(std::span<const platform::MouseInput> batch) override;

 private:
  // A key of a batch: found on the keyboard, or named by what a spare key must give.
  struct Key {
    X11KeyMap::Press press{};
    bool shift = false;
    unsigned long lacking = 0;  // the keysym a spare key must give; 0 when the key was found
    std::uint16_t code = 0;  // the virtual key asked for, when no character was
    char32_t character = 0;
    bool skip = false;  // the leading half of a character
  };
  // The keys of `batch`, found on the keyboard or named by what a spare key must give.
  runtime::Result<std::vector<Key>> find_keys(std::span<const platform::KeyInput> batch, unsigned group);
  // What the spare keys hold, in the order they were used, the one used longest ago first.
  struct Borrowed {
    unsigned keycode;
    std::array<unsigned long, 2> levels;  // without Shift and with it; 0 for nothing
    bool pressed = false;  // since it was last changed
  };
  // Gives spare keys what the part's keys lack, in one change, and names the keys to press;
  // false when the server refused the change.
  bool map_spare_keys(std::span<Key> part);
  // Waits, for a bounded time, until the window in front has read what was sent to it: a
  // program reads a changed map only when it handles the next key, so a key given another
  // keysym before then would arrive as the new one.
  void wait_until_read();
  // Reads what the server sent: the changes of the keyboard map, after which the key map is
  // rebuilt, and the answers to wait_until_read.
  void follow_mapping_changes();
  void take(const _XEvent& event);

  std::mutex mutex_;
  _XDisplay* display_ = nullptr;
  std::unique_ptr<X11ErrorRoute> errors_route_;
  std::atomic<unsigned> errors_{0};
  int xkb_event_ = -1;
  bool map_changed_ = false;
  unsigned long wm_protocols_ = 0;  // atoms
  unsigned long net_wm_ping_ = 0;
  unsigned long pinged_ = 0;  // the window last pinged
  unsigned long pings_ = 0;
  bool answered_ = false;
  X11KeyMap keymap_;
  std::vector<Borrowed> borrowed_;
};

}  // namespace tirnel::platform_linux
