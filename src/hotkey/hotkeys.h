#pragma once
// The global key chords: the one machine record behind its lock, the hook thread's start,
// and what the settings page and the controller change in it.

#include <cstdint>
#include <optional>

#include "hotkey/hotkey_event.h"
#include "runtime/channel.h"
#include "runtime/thread.h"
#include "settings/bindings.h"

namespace tirnel::hotkey {

// Sends the chords' events to `events` (the first sender given stays), puts a fresh record
// of `bindings` in force and starts the hook thread "tirnel-hotkey". Ends the process when no
// thread can be started.
runtime::Thread start_hotkeys(runtime::Sender<HotkeyEvent> events, const settings::Bindings& bindings);

// Asks the hook thread to remove its hooks and end (its owner then joins it) and ends the
// channel to the controller.
void stop_hotkeys();

// A fresh record of `bindings`: nothing held, no capture, Idle.
void replace_state(const settings::Bindings& bindings);

// Replaces the chords in force and forgets which matched; held keys and the state stay.
// Discarded while no record exists.
void set_bindings(const settings::Bindings& bindings);
// The chords in force; none before the hotkeys are started.
std::optional<settings::Bindings> bindings_in_force();

// The controller ended the recording.
void set_idle();
void start_capture();
void stop_capture();

// A key the main window saw (code 232 is ignored): counted as held by the window while down
// and run through the machine like a hook event.
void window_key(std::uint32_t vk, bool down);

// The hook procedures' entry: never waits for the lock (a busy lock lets the event pass).
// A mouse code that no chord uses passes unless a capture runs.
bool dispatch_hook_event(std::uint32_t key, bool down, bool is_mouse);

// The 30-second check: drops held keys the keyboard reports up and answers whether the hooks
// may be put back (nothing held, no hands-free dictation, no capture). False when the lock is
// busy or no record exists.
bool refresh_held_keys();

}  // namespace tirnel::hotkey
