#include "main/tool_server.h"

#include "main/shell_context.h"
#include "mcp/server.h"
#include "shell/paths.h"

namespace tirnel::main {

int run_tool_server(const std::vector<std::string>& args) {
  // Without a home, the folder of that name below the working folder.
  mcp::run_mcp_server(args, shell::app_data_folder(application_identifier).value_or(application_identifier));
  return 0;
}

}  // namespace tirnel::main
