#pragma once
// The interface commands whose bodies belong to on-device speech recognition.

#include "commands/command_table.h"

namespace tirnel::local {

void register_local_commands(commands::CommandTable& table);

}  // namespace tirnel::local
