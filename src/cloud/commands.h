#pragma once
// The interface commands whose bodies belong to the cloud account and workspaces.

#include "commands/command_table.h"

namespace tirnel::cloud {

void register_cloud_commands(commands::CommandTable& table);

}  // namespace tirnel::cloud
