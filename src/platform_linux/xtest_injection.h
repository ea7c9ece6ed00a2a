#pragma once
// Key and mouse injection through XTest on a connection of its own. Virtual-key codes go to
// the keys that give their keysyms without Shift, in the group in force, or else in another
// group, locked for the batch and given back after it; characters go to the keys that type
// them in the group in force, with Shift where a key has them only there, a line break and a
// tab to Return and Tab. A letter's virtual key that no group has goes to the key at the
// letter's place on a US keyboard, given the letter and its capital for its part and given back
// once the window in front has read it: a program that reads the map only when the layout
// changes (Chromium) takes that key for its US letter, the others take the letter it gives
// then. What no such key has goes to spare keys: a virtual key to a key of its own that gives
// its keysym without Shift and its capital with Shift, as a keyboard's key does, so that a
// chord's modifiers are the chord's alone; characters two to a key (the second with Shift). All those a batch needs are mapped in one change of the keyboard map, since
// every client of the display reloads its map at each change. A batch that needs more than
// the spare keys hold goes out in parts, each mapped in one change once the window in front
// has read the part before. A spare key keeps what it was given until it is needed for
// another (the one used longest ago goes first) or the injection ends. The modifiers the user
// locked (Caps Lock and the like, but NumLock) are unlocked for a batch and locked again after
// it, so that a key gives the level it was chosen for. The map follows changes other programs
// make.

#include <array>
#include <atomic>
#include <chrono>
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
    bool whole = false;  // a virtual key's: the spare key is its own, with the capital on Shift
    unsigned long placed = 0;  // a letter given, for its part, to the key at its US place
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
    bool whole = false;  // a virtual key's and its capital: nothing else goes on it
    // The last press of what it gives now, which the window in front may not have read yet.
    std::optional<std::chrono::steady_clock::time_point> pressed;
  };
  // What a part's keys need of the spare keys: a virtual key's whole key, or a character.
  struct Need {
    std::array<unsigned long, 2> levels;
    bool whole;
    // What a key that lacks its keysym needs.
    static Need of(const Key& key);
  };
  static bool holds(const Borrowed& key, const Need& need);
  struct Needs {
    std::vector<Need> needs;
    void add(const Key& key);
    // The spare keys that hold them: a virtual key's each, two characters to each other key.
    std::size_t keys() const;
  };
  // The spare keys laid out to hold every need, those that hold one already kept as they are
  // where `keep` is set; none when they can't hold them all.
  static std::optional<std::vector<Borrowed>> laid_out(std::vector<Borrowed> keys, std::span<const Need> needs,
                                                      bool keep);
  enum class Mapped { done, refused, unread };
  // Gives spare keys what the part's keys lack, in one change, and names the keys to press;
  // refused when the server refused the change, unread when a key to change was pressed before
  // and the window in front does not say it has read it.
  Mapped map_spare_keys(std::span<Key> part);
  // Gives the keys at the places of the part's letters those letters, in one change; what they
  // gave before, to be given back once the part has been read; none when the map can't change.
  std::optional<std::vector<KeySymbols>> give_places(std::span<const Key> part);
  // Waits until the window in front has read what was sent to it by `pressed`: a program
  // reads a changed map only when it handles the next key, so a key given another keysym
  // before then would arrive as the new one. A window that answers pings is asked, for a
  // bounded time (false when it gives no answer); one that answers none gets a fixed time.
  bool wait_until_read(std::chrono::steady_clock::time_point pressed);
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
