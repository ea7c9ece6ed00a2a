#pragma once
// The chords a new installation starts with, also used for chords missing from stored settings.

#include "settings/bindings.h"

namespace tirnel::hotkey {

// Ctrl+Win, Ctrl+Win+Space, Ctrl+Win+Alt, Shift+Alt+Z, Shift+Alt+X and Esc: a new record.
settings::Bindings default_bindings();

}  // namespace tirnel::hotkey
