#include "mcp/commands.h"

#include "mcp/claude_config.h"
#include "shell/paths.h"

namespace tirnel::mcp {
namespace {

commands::Answer setup(commands::CommandCall& call) {
  auto status = mcp_setup(shell::app_data_folder(call.app()));
  if (!status) return runtime::fail(status.take_error());
  return json::OrderedValue(status.value());
}

commands::Answer connect(commands::CommandCall& call) { return commands::no_result(mcp_connect_claude(shell::app_data_folder(call.app()))); }

}  // namespace

void register_mcp_commands(commands::CommandTable& table) {
  table.add_sync("mcp_connect_claude", commands::main_window, commands::inject_app, {}, connect);
  table.add_sync("mcp_setup", commands::main_window, commands::inject_app, {}, setup);
}

}  // namespace tirnel::mcp
