#pragma once
// The interface commands whose bodies belong to screen tasks.

#include "commands/command_table.h"

namespace tirnel::task {

void register_task_commands(commands::CommandTable& table);

}  // namespace tirnel::task
