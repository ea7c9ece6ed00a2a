#include "hotkey/chord_machine.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "hotkey/control.h"
#include "platform/input_hooks.h"
#include "platform/key_codes.h"

namespace tirnel::hotkey {

std::atomic<bool> modifier_held{false};

namespace {

namespace vk = platform::vk;

constexpr auto capture_limit = std::chrono::seconds(10);

enum Binding : std::size_t { dictate, hands_free, command, paste_last, copy_last, cancel };

using Matches = std::array<bool, settings::binding_fields.size()>;

// GetAsyncKeyState's view: a folded modifier is down while either of its keys is.
bool physically_down(std::uint32_t key) {
  auto& hooks = platform::input_hooks();
  switch (key) {
    case vk::shift: return hooks.key_down(160) || hooks.key_down(161);
    case vk::control: return hooks.key_down(162) || hooks.key_down(163);
    case vk::alt: return hooks.key_down(164) || hooks.key_down(165);
    case vk::win: return hooks.key_down(91) || hooks.key_down(92);
    default: return hooks.key_down(key);
  }
}

void rewrite_modifier_flag(const HotkeyState& state) {
  const bool any = std::ranges::any_of(state.held, [](std::uint32_t key) { return vk::is_modifier(key); });
  modifier_held.exchange(any);
}

bool chord_matches(const settings::Chord& chord, const std::set<std::uint32_t>& held) {
  return !chord.empty() && held.size() == chord.size() &&
         std::ranges::all_of(chord, [&](std::uint32_t key) { return held.contains(key); });
}

bool in_chord(const settings::Chord& chord, std::uint32_t key) { return std::ranges::find(chord, key) != chord.end(); }

// The cancel chord pressed while the held chord stays down: letting go of the held chord first
// would stop the dictation instead of cancelling it.
bool cancel_on_held(const HotkeyState& state, const settings::Chord& held_chord, std::uint32_t key) {
  const settings::Chord& cancel = state.bindings.cancel;
  if (!in_chord(cancel, key) || in_chord(held_chord, key)) return false;
  std::set<std::uint32_t> both(held_chord.begin(), held_chord.end());
  both.insert(cancel.begin(), cancel.end());
  return state.held == both;
}

// A key-down that sends an event is swallowed unless it is a modifier; `always` for the
// cancel chord's own Cancel.
bool swallow_sent(HotkeyState& state, std::uint32_t key, bool always = false) {
  const bool swallow = always || !vk::is_modifier(key);
  if (swallow) state.swallowed.insert(key);
  return swallow;
}

bool key_down_transition(HotkeyState& state, std::uint32_t key, const Matches& rising) {
  const auto& bindings = state.bindings;
  auto to = [&](ChordState next, HotkeyEvent event) {
    state.state = next;
    send_control(std::move(event));
  };
  switch (state.state) {
    case ChordState::Idle:
      if (!state.stopping.empty() && (rising[hands_free] || rising[command] || rising[dictate])) {
        state.stopping.insert(key);
        return swallow_sent(state, key);
      }
      if (rising[hands_free]) return to(ChordState::HandsFree, event::Start{DictationMode::Dictate, true}), swallow_sent(state, key);
      if (rising[command]) return to(ChordState::CommandHold, event::Start{DictationMode::Command, false}), swallow_sent(state, key);
      if (rising[dictate]) return to(ChordState::DictateHold, event::Start{DictationMode::Dictate, false}), swallow_sent(state, key);
      if (rising[paste_last]) return to(ChordState::Idle, event::PasteLast{}), swallow_sent(state, key);
      if (rising[copy_last]) return to(ChordState::Idle, event::CopyLast{}), swallow_sent(state, key);
      return false;
    case ChordState::DictateHold:
    case ChordState::CommandHold: {
      const bool dictating = state.state == ChordState::DictateHold;
      const settings::Chord& held_chord = dictating ? bindings.dictate : bindings.command;
      if (rising[cancel] || cancel_on_held(state, held_chord, key)) return to(ChordState::Idle, event::Cancel{}), swallow_sent(state, key, true);
      if (rising[hands_free]) return to(ChordState::HandsFree, event::Lock{}), swallow_sent(state, key);
      if (dictating && rising[command]) return to(ChordState::CommandHold, event::SwitchToCommand{}), swallow_sent(state, key);
      if (in_chord(held_chord, key)) return false;
      to(ChordState::Idle, event::Cancel{});
      return false;
    }
    case ChordState::HandsFree:
      if (rising[cancel]) return to(ChordState::Idle, event::Cancel{}), swallow_sent(state, key, true);
      if (rising[dictate] || rising[hands_free]) {
        state.stopping = state.held;
        return to(ChordState::Idle, event::Stop{}), swallow_sent(state, key);
      }
      return false;
  }
  return false;
}

void key_up_transition(HotkeyState& state, std::uint32_t key) {
  const bool held_chord = (state.state == ChordState::DictateHold && in_chord(state.bindings.dictate, key)) ||
                          (state.state == ChordState::CommandHold && in_chord(state.bindings.command, key));
  if (held_chord) {
    state.state = ChordState::Idle;
    send_control(event::Stop{});
  }
}

// Answers whether the capture took the event.
bool capture_event(HotkeyState& state, std::uint32_t key, bool down) {
  if (runtime::clock().steady_now() - *state.capture_started > capture_limit) {
    state.captured.clear();
    state.capture_started.reset();
    send_control(event::Captured{});
    return false;
  }
  if (down) {
    state.captured.insert(key);
    state.held.insert(key);
  } else {
    if (state.captured.contains(key)) {
      send_control(event::Captured{std::vector<std::uint32_t>(state.captured.begin(), state.captured.end())});
      state.captured.clear();
      state.capture_started.reset();
    }
    state.held.erase(key);
  }
  rewrite_modifier_flag(state);
  return true;
}

}  // namespace

std::uint32_t fold_key(std::uint32_t code) {
  switch (code) {
    case 160:
    case 161: return vk::shift;
    case 162:
    case 163: return vk::control;
    case 164:
    case 165: return vk::alt;
    case 92: return vk::win;
    default: return code;
  }
}

void drop_released_keys(HotkeyState& state, std::optional<std::uint32_t> event_key) {
  std::erase_if(state.held, [&](std::uint32_t key) {
    return key != event_key && !state.window_keys.contains(key) && !physically_down(key);
  });
}

bool on_key_event(HotkeyState& state, std::uint32_t key, bool down) {
  if (state.capture_started && capture_event(state, key, down)) return true;

  drop_released_keys(state, key);
  bool swallow = false;
  if (down) {
    if (!state.held.insert(key).second) return state.swallowed.contains(key);  // auto-repeat
    state.swallowed.erase(key);
  } else {
    state.held.erase(key);
    swallow = state.swallowed.erase(key) > 0;
  }
  rewrite_modifier_flag(state);
  std::erase_if(state.stopping, [&](std::uint32_t held_key) { return !state.held.contains(held_key); });

  Matches now{};
  Matches rising{};
  for (std::size_t i = 0; i < settings::binding_fields.size(); ++i) {
    now[i] = chord_matches(state.bindings.*settings::binding_fields[i].chord, state.held);
    rising[i] = now[i] && !state.matched[i];
  }
  if (down) {
    swallow = key_down_transition(state, key, rising);
  } else {
    key_up_transition(state, key);
  }
  state.matched = now;
  return swallow;
}

}  // namespace tirnel::hotkey
