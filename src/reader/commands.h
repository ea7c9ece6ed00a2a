#pragma once
// The interface commands whose bodies belong to reading aloud.

#include "commands/command_table.h"

namespace tirnel::reader {

void register_reader_commands(commands::CommandTable& table);

}  // namespace tirnel::reader
