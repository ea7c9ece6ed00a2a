#pragma once
// The interface commands whose bodies belong to the key chords.

#include "commands/command_table.h"

namespace tirnel::hotkey {

void register_hotkey_commands(commands::CommandTable& table);

}  // namespace tirnel::hotkey
