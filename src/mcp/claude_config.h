#pragma once
// Registering the tool server in Claude Desktop's configuration file. Only that
// file (and its backup) is read and written; Claude Desktop itself is never touched.

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "runtime/error.h"

namespace tirnel::mcp {

// How an assistant starts the tool server: this program with "--mcp --data <folder>".
struct ServerCommand {
  std::string command;
  std::vector<std::string> args;
};

// The running program and the application data folder as a launch line; paths
// that are not UTF-8 get a replacement character per invalid part.
runtime::Result<ServerCommand> server_command(const std::filesystem::path& data_folder);

// "Claude/claude_desktop_config.json" in the system's settings folder; nothing when the
// system names none.
std::optional<std::filesystem::path> claude_config_path();

// {"mcpServers": {"tirnel": {"args", "command"}}} as pretty JSON, for any assistant.
std::string config_snippet(const ServerCommand& server);

// {"claudeInstalled", "claudeConnected", "snippet"}; writes nothing.
nlohmann::json setup_status(const ServerCommand& server, const std::optional<std::filesystem::path>& config);

// Puts the server under "mcpServers" "tirnel" of the configuration, changing no other
// byte of it, after a backup of the previous bytes (nothing changes when the backup
// fails). The file is replaced whole by a rename, and only when nobody changed it since
// it was read.
runtime::Status connect_claude(const ServerCommand& server, const std::optional<std::filesystem::path>& config);

// The bodies of the interface commands `mcp_setup` and `mcp_connect_claude`.
runtime::Result<nlohmann::json> mcp_setup(const std::filesystem::path& data_folder);
runtime::Status mcp_connect_claude(const std::filesystem::path& data_folder);

}  // namespace tirnel::mcp
