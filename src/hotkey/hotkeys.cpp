#include "hotkey/hotkeys.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "hotkey/chord_machine.h"
#include "hotkey/control.h"
#include "hotkey/hook_thread.h"
#include "platform/input_hooks.h"
#include "platform/key_codes.h"
#include "runtime/thread.h"

namespace tirnel::hotkey {
namespace {

// No other lock is taken while this one is held, apart from the input hooks' own (they only
// store what to grab).
std::mutex state_mutex;
std::optional<HotkeyState> record;

using Chords = std::vector<settings::Chord>;

// The cancel chord is left out: it is grabbed only while a dictation runs (below), so that
// its keys otherwise reach the program in front untouched.
Chords chords_of(const settings::Bindings& bindings) {
  Chords chords;
  for (const auto& field : settings::binding_fields) {
    if (field.chord != &settings::Bindings::cancel) chords.push_back(bindings.*field.chord);
  }
  return chords;
}

settings::Chord joined(const settings::Chord& first, const settings::Chord& second) {
  settings::Chord both = first;
  for (std::uint32_t key : second) {
    if (std::find(both.begin(), both.end(), key) == both.end()) both.push_back(key);
  }
  return both;
}

// While a dictation runs: the cancel chord alone and pressed on top of a held chord.
Chords cancel_chords(const HotkeyState& state) {
  const settings::Bindings& bindings = state.bindings;
  if (state.state == ChordState::Idle || bindings.cancel.empty()) return {};
  return {bindings.cancel, joined(bindings.dictate, bindings.cancel), joined(bindings.command, bindings.cancel)};
}

// What the hooks grab of the cancel chord now; guarded by state_mutex.
Chords cancel_grabbed;

// Called after every change of the record's state or bindings, with the lock held.
void grab_cancel_while_recording() {
  Chords wanted = record ? cancel_chords(*record) : Chords{};
  if (wanted == cancel_grabbed) return;
  cancel_grabbed = std::move(wanted);
  platform::input_hooks().set_momentary_chords(cancel_grabbed);
}

bool used_by_a_chord(const settings::Bindings& bindings, std::uint32_t key) {
  for (const auto& field : settings::binding_fields) {
    for (std::uint32_t code : bindings.*field.chord) {
      if (code == key) return true;
    }
  }
  return false;
}

}  // namespace

runtime::Thread start_hotkeys(runtime::Sender<HotkeyEvent> events, const settings::Bindings& bindings) {
  set_control_sender(std::move(events));
  replace_state(bindings);
  auto thread = runtime::spawn_thread({.name = "tirnel-hotkey"}, hook_thread);
  if (!thread) {
    std::fprintf(stderr, "failed to spawn hotkey thread: %s\n", thread.error().chain().c_str());
    std::abort();
  }
  return std::move(thread).value();
}

void stop_hotkeys() {
  platform::input_hooks().quit();
  clear_control_sender();
}

void replace_state(const settings::Bindings& bindings) {
  {
    std::lock_guard lock(state_mutex);
    record.emplace(bindings);
    grab_cancel_while_recording();
  }
  platform::input_hooks().set_swallow_chords(chords_of(bindings));
}

void set_bindings(const settings::Bindings& bindings) {
  {
    std::lock_guard lock(state_mutex);
    if (!record) return;
    record->bindings = bindings;
    record->matched = {};
    grab_cancel_while_recording();
  }
  platform::input_hooks().set_swallow_chords(chords_of(bindings));
}

std::optional<settings::Bindings> bindings_in_force() {
  std::lock_guard lock(state_mutex);
  if (!record) return std::nullopt;
  return record->bindings;
}

void set_idle() {
  std::lock_guard lock(state_mutex);
  if (record) record->state = ChordState::Idle;
  grab_cancel_while_recording();
}

void start_capture() {
  std::lock_guard lock(state_mutex);
  if (!record) return;
  record->captured.clear();
  record->capture_started = runtime::clock().steady_now();
  record->state = ChordState::Idle;
  grab_cancel_while_recording();
}

void stop_capture() {
  std::lock_guard lock(state_mutex);
  if (!record || !record->capture_started) return;
  record->captured.clear();
  record->capture_started.reset();
}

void window_key(std::uint32_t vk, bool down) {
  if (vk == 232) return;
  const std::uint32_t key = fold_key(vk);
  std::lock_guard lock(state_mutex);
  if (!record) return;
  if (down) {
    record->window_keys.insert(key);
  } else {
    record->window_keys.erase(key);
  }
  (void)on_key_event(*record, key, down);
  grab_cancel_while_recording();
}

bool dispatch_hook_event(std::uint32_t key, bool down, bool is_mouse) {
  std::unique_lock lock(state_mutex, std::try_to_lock);
  if (!lock.owns_lock() || !record) return false;
  if (is_mouse && !record->capture_started && !used_by_a_chord(record->bindings, key)) return false;
  const bool swallow = on_key_event(*record, key, down);
  grab_cancel_while_recording();
  return swallow;
}

bool refresh_held_keys() {
  std::unique_lock lock(state_mutex, std::try_to_lock);
  if (!lock.owns_lock() || !record) return false;
  drop_released_keys(*record, std::nullopt);
  return record->held.empty() && record->state != ChordState::HandsFree && !record->capture_started;
}

}  // namespace tirnel::hotkey
