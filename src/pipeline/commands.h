#pragma once
// The interface commands whose bodies belong to the dictation pipeline and the pill.

#include "commands/command_table.h"

namespace tirnel::pipeline {

void register_pipeline_commands(commands::CommandTable& table);

}  // namespace tirnel::pipeline
