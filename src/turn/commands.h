#pragma once
// The interface commands whose bodies belong to the dictation turn.

#include "commands/command_table.h"

namespace tirnel::turn {

void register_turn_commands(commands::CommandTable& table);

}  // namespace tirnel::turn
