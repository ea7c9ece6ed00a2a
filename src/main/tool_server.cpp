#include "main/tool_server.h"

#include "main/shell_context.h"
#include "mcp/server.h"
#include "shell/paths.h"

namespace tirnel::main {

int run_tool_server(const std::vector<std::string>& args) {
  return mcp::run_mcp_server(args, shell::app_data_folder(application_identifier));
}

}  // namespace tirnel::main
