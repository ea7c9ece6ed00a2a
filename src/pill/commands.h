#pragma once
// The interface commands whose bodies belong to the pill window itself.

#include "commands/command_table.h"

namespace tirnel::pill {

void register_pill_commands(commands::CommandTable& table);

}  // namespace tirnel::pill
