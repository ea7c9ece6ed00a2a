#pragma once
// The interface commands whose bodies belong to the calendar connections.

#include "commands/command_table.h"

namespace tirnel::calendar {

void register_calendar_commands(commands::CommandTable& table);

}  // namespace tirnel::calendar
