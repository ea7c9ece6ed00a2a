#pragma once
// The interface commands whose bodies belong to meeting notes.

#include "commands/command_table.h"

namespace tirnel::notes {

void register_notes_commands(commands::CommandTable& table);

}  // namespace tirnel::notes
