#pragma once
// The interface command whose body belongs to the updates.

#include "commands/command_table.h"

namespace tirnel::update {

void register_update_commands(commands::CommandTable& table);

}  // namespace tirnel::update
