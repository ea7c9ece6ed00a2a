#pragma once
// The chord machine: which keys are held, which chords match, and what one key event sends
// to the controller and whether it is swallowed. Shortcut capture for the settings page runs
// through it too.

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <set>

#include "runtime/clock.h"
#include "settings/bindings.h"

namespace tirnel::hotkey {

enum class ChordState { Idle, DictateHold, CommandHold, HandsFree };

struct HotkeyState {
  explicit HotkeyState(settings::Bindings bindings) : bindings(std::move(bindings)) {}

  settings::Bindings bindings;
  std::set<std::uint32_t> captured;  // keys pressed since the capture began
  std::optional<runtime::SteadyTime> capture_started;
  std::set<std::uint32_t> swallowed;  // keys whose release must be swallowed like their press
  std::set<std::uint32_t> window_keys;  // keys the main window reports as down
  std::set<std::uint32_t> held;
  // The keys of the chord that stopped a hands-free recording, and keys pressed with them:
  // none of them starts a recording until all are released, so the Space of a hands-free
  // stop chord never opens the microphone again.
  std::set<std::uint32_t> stopping;
  std::array<bool, settings::binding_fields.size()> matched{};  // after the previous event
  ChordState state = ChordState::Idle;
};

// True while Shift, Ctrl, Alt or Win is held; rewritten by the machine, read by key injection.
extern std::atomic<bool> modifier_held;

// Left and right Shift, Ctrl, Alt and Win become one code each; other codes stay.
std::uint32_t fold_key(std::uint32_t vk);

// Removes from `held` every key the keyboard reports up, apart from `event_key` and the keys
// the main window reports down.
void drop_released_keys(HotkeyState& state, std::optional<std::uint32_t> event_key);

// One key (or mouse button) event with a folded code; sends what it completes to the
// controller and answers whether the event is swallowed.
bool on_key_event(HotkeyState& state, std::uint32_t key, bool down);

}  // namespace tirnel::hotkey
