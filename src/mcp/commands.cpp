#include "mcp/commands.h"

#include "mcp/claude_config.h"
#include "shell/paths.h"

namespace tirnel::mcp {
namespace {

main::Answer setup(main::CommandCall& call) {
  auto status = mcp_setup(shell::app_data_folder(call.app()));
  if (!status) return runtime::fail(status.take_error());
  return json::OrderedValue(status.value());
}

main::Answer connect(main::CommandCall& call) { return main::no_result(mcp_connect_claude(shell::app_data_folder(call.app()))); }

}  // namespace

void register_mcp_commands(main::CommandTable& table) {
  table.add_sync("mcp_connect_claude", main::inject_app, {}, connect);
  table.add_sync("mcp_setup", main::inject_app, {}, setup);
}

}  // namespace tirnel::mcp
