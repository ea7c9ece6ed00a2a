#include "mcp/protocol.h"

#include <string>
#include <string_view>

#include "json/writer.h"
#include "mcp/tools.h"

namespace tirnel::mcp {
namespace {

constexpr const char* kInstructions =
    "Meetings recorded with Tirnel on this PC: notes, attendees, the user's own notes and "
    "transcripts. Search first, then get_meeting for details. \"Me\" in transcripts is the user.";

// A reply's members in key order, "id" as written: {"error", "id", "jsonrpc"} or {"id",
// "jsonrpc", "result"}.
std::string error_line(const std::string& id, int code, const char* message) {
  const auto error = tirnel::json::dump(nlohmann::json{{"code", code}, {"message", message}});
  return "{\"error\":" + error + ",\"id\":" + id + ",\"jsonrpc\":\"2.0\"}";
}

constexpr std::string_view kIdStart = "{\"id\":";
constexpr std::string_view kResultStart = ",\"jsonrpc\":\"2.0\",\"result\":";

std::size_t result_start_size(const std::string& id) { return kIdStart.size() + id.size() + kResultStart.size(); }

void append_result_start(const std::string& id, std::string& line) {
  ((line += kIdStart) += id) += kResultStart;
}

nlohmann::json argument(const char* type, const char* description) { return {{"type", type}, {"description", description}}; }

nlohmann::json tool(const char* name, const char* title, const char* description, nlohmann::json properties, std::optional<nlohmann::json> required) {
  nlohmann::json schema = {{"type", "object"}, {"properties", std::move(properties)}};
  if (required) schema["required"] = std::move(*required);
  return {{"name", name},
          {"title", title},
          {"description", description},
          {"inputSchema", std::move(schema)},
          {"annotations", {{"readOnlyHint", true}}}};
}

nlohmann::json build_tools() {
  const char* since = "Only meetings on or after this date (YYYY-MM-DD).";
  const char* until = "Only meetings on or before this date (YYYY-MM-DD).";
  return nlohmann::json::array({
      tool("search_meetings", "Search meetings",
           "Find meetings by words in their title, attendees, notes, the user's own notes or "
           "transcript (all words must match). Use for a company, person, topic or deal. Returns "
           "matching meetings with short excerpts; use get_meeting for the full notes.",
           {{"query", argument("string", "Words to look for, e.g. \"Acme security review\".")},
            {"since", argument("string", since)},
            {"until", argument("string", until)},
            {"limit", argument("integer", "Most results to return (default 10, at most 50).")}},
           nlohmann::json::array({"query"})),
      tool("list_meetings", "List meetings",
           "List recent meetings (newest first) with title, date, length and attendees.",
           {{"since", argument("string", since)},
            {"until", argument("string", until)},
            {"limit", argument("integer", "Most results (default 20, at most 100).")}},
           std::nullopt),
      tool("get_meeting", "Get a meeting",
           "One meeting's notes (Markdown), attendees, the user's own notes, questions already "
           "asked about it, and optionally the full timestamped transcript (\"Me\" is the user; "
           "\"Speaker N\" are other people).",
           {{"id", argument("string", "The meeting id from search_meetings or list_meetings.")},
            {"include_transcript", argument("boolean", "Include the full transcript (long). Default false.")}},
           nlohmann::json::array({"id"})),
      tool("list_action_items", "List action items",
           "Next steps and action items from meeting notes, with the meeting each came from. Good "
           "for \"what do I owe people this week?\"",
           {{"since", argument("string",
                               "Only meetings on or after this date (YYYY-MM-DD). Default: the "
                               "last 14 days.")},
            {"query", argument("string", "Only meetings matching these words (e.g. a company).")}},
           std::nullopt),
  });
}

std::string negotiated_version(const nlohmann::json& message) {
  auto params = message.find("params");
  if (params != message.end() && params->is_object()) {
    auto asked = params->find("protocolVersion");
    if (asked != params->end() && asked->is_string()) {
      for (const char* version : kProtocolVersions) {
        if (asked->get_ref<const std::string&>() == version) return version;
      }
    }
  }
  return kProtocolVersions[0];
}

nlohmann::json initialize_result(const nlohmann::json& message) {
  return {{"capabilities", {{"tools", nlohmann::json::object()}}},
          {"instructions", kInstructions},
          {"protocolVersion", negotiated_version(message)},
          {"serverInfo", {{"name", "tirnel"}, {"title", "Tirnel meetings"}, {"version", "0.2.31"}}}};
}

}  // namespace

const nlohmann::json& list_tools() {
  static const nlohmann::json tools = build_tools();
  return tools;
}

std::string parse_error_line() { return error_line("null", -32700, "Parse error"); }

std::optional<std::string> handle_mcp_request(const std::filesystem::path& notes_folder, const nlohmann::json& message,
                                              const std::optional<std::string>& id_text) {
  if (!message.is_object()) return std::nullopt;
  auto id = message.find("id");
  if (id == message.end()) return std::nullopt;
  const std::string written_id = id_text ? *id_text : tirnel::json::dump(*id);

  auto method_member = message.find("method");
  const std::string* method = method_member != message.end() && method_member->is_string()
                                  ? &method_member->get_ref<const std::string&>()
                                  : nullptr;
  if (method && *method == "tools/call") {
    auto params = message.find("params");
    const ToolAnswer answer = call_tool(notes_folder, params != message.end() ? *params : nlohmann::json());
    std::string line;
    line.reserve(result_start_size(written_id) + answer_size(answer) + 1);
    append_result_start(written_id, line);
    append_answer(answer, line);
    return line += '}';
  }
  nlohmann::json result;
  if (method && *method == "ping") {
    result = nlohmann::json::object();
  } else if (method && *method == "initialize") {
    result = initialize_result(message);
  } else if (method && *method == "tools/list") {
    result = {{"tools", list_tools()}};
  } else {
    return error_line(written_id, -32601, "Method not found");
  }
  std::string line;
  append_result_start(written_id, line);
  tirnel::json::append(result, tirnel::json::Layout::Compact, line);
  return line += '}';
}

std::optional<std::string> internal_error_line(const nlohmann::json& message, const std::optional<std::string>& id_text) {
  if (!message.is_object() || !message.contains("id")) return std::nullopt;
  return error_line(id_text ? *id_text : tirnel::json::dump(message["id"]), -32603, "Internal error");
}

}  // namespace tirnel::mcp
