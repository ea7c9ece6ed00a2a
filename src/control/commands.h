#pragma once
// The interface commands whose bodies belong to the dictation controller and the retry.

#include "commands/command_table.h"

namespace tirnel::control {

void register_control_commands(commands::CommandTable& table);

}  // namespace tirnel::control
