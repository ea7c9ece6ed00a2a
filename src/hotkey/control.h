#pragma once
// Where the key chords' events go: the sending end of the dictation controller's channel.

#include "hotkey/hotkey_event.h"
#include "runtime/channel.h"

namespace tirnel::hotkey {

// Fills the empty slot; while it holds a sender, a later one is dropped and the first one stays.
void set_control_sender(runtime::Sender<HotkeyEvent> sender);

// Empties the slot: with its sender gone, the controller's channel ends.
void clear_control_sender();

// Hands one event to the controller without waiting; dropped while the slot is empty or the
// controller's channel is closed.
void send_control(HotkeyEvent event);

}  // namespace tirnel::hotkey
