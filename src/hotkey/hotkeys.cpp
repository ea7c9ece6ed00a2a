#include "hotkey/hotkeys.h"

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

// No other lock is taken while this one is held.
std::mutex state_mutex;
std::optional<HotkeyState> record;

std::vector<std::vector<std::uint32_t>> chords_of(const settings::Bindings& bindings) {
  std::vector<std::vector<std::uint32_t>> chords;
  for (const auto& field : settings::binding_fields) chords.push_back(bindings.*field.chord);
  return chords;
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
  }
  platform::input_hooks().set_swallow_chords(chords_of(bindings));
}

void set_bindings(const settings::Bindings& bindings) {
  {
    std::lock_guard lock(state_mutex);
    if (!record) return;
    record->bindings = bindings;
    record->matched = {};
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
}

void start_capture() {
  std::lock_guard lock(state_mutex);
  if (!record) return;
  record->captured.clear();
  record->capture_started = runtime::clock().steady_now();
  record->state = ChordState::Idle;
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
}

bool dispatch_hook_event(std::uint32_t key, bool down, bool is_mouse) {
  std::unique_lock lock(state_mutex, std::try_to_lock);
  if (!lock.owns_lock() || !record) return false;
  if (is_mouse && !record->capture_started && !used_by_a_chord(record->bindings, key)) return false;
  return on_key_event(*record, key, down);
}

bool refresh_held_keys() {
  std::unique_lock lock(state_mutex, std::try_to_lock);
  if (!lock.owns_lock() || !record) return false;
  drop_released_keys(*record, std::nullopt);
  return record->held.empty() && record->state != ChordState::HandsFree && !record->capture_started;
}

}  // namespace tirnel::hotkey
