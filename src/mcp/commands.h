#pragma once
// The interface commands whose bodies belong to the tool server for AI assistants.

#include "commands/command_table.h"

namespace tirnel::mcp {

void register_mcp_commands(commands::CommandTable& table);

}  // namespace tirnel::mcp
