#pragma once
// The tool server's JSON-RPC 2.0 messages: the handshake, "ping", "tools/list",
// and "tools/call" handed to the tools.

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace tirnel::mcp {

// The protocol versions served, newest (also the fallback) first.
inline constexpr const char* kProtocolVersions[] = {"2025-06-18", "2025-03-26", "2024-11-05"};

// The reply line (without its line feed) to one parsed message, or nothing for a
// notification (no "id"); its "id" is written as `id_text` when given. The line is built in
// one text of its size: a large tool result is held once as a value and once as its line.
std::optional<std::string> handle_mcp_request(const std::filesystem::path& notes_folder, const nlohmann::json& message,
                                              const std::optional<std::string>& id_text = std::nullopt);

// The reply line to a request whose handling failed ("Internal error", -32603), or nothing for
// a notification.
std::optional<std::string> internal_error_line(const nlohmann::json& message,
                                               const std::optional<std::string>& id_text = std::nullopt);

// The reply line to a line that is not JSON.
std::string parse_error_line();

// The four tool descriptors, the same on every call.
const nlohmann::json& list_tools();

}  // namespace tirnel::mcp
