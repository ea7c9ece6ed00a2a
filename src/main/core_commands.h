#pragma once
// The commands whose work is the application core's own: the settings views' changes, undoing
// what learning added, deleting history, clearing usage, bringing the main window forward,
// and the four the dispatcher answers itself.

#include "commands/command_table.h"

namespace tirnel::main {

void register_main_commands(commands::CommandTable& table);

}  // namespace tirnel::main
