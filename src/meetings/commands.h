#pragma once
// The interface commands whose bodies belong to meeting detection.

#include "commands/command_table.h"

namespace tirnel::meetings {

void register_meetings_commands(commands::CommandTable& table);

}  // namespace tirnel::meetings
