#pragma once
// The program's interface commands, put together once from every module's entries, and the
// windows' permissions that follow from them.

#include "commands/command_table.h"
#include "shell/permissions.h"

namespace tirnel::main {

const commands::CommandTable& command_table();

// A grant per command for the windows its entry names, then the shell's core operations.
const shell::PermissionTable& permission_table();

}  // namespace tirnel::main
