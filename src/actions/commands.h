#pragma once
// The interface commands whose bodies belong to voice actions.

#include "commands/command_table.h"

namespace tirnel::actions {

void register_actions_commands(commands::CommandTable& table);

}  // namespace tirnel::actions
