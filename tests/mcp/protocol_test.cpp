/*
 * Checks the replies to single protocol messages without starting a process: each message is
 * parsed, given to handle_mcp_request and its reply compared, often as exact text. The cases cover
 * which messages get a reply at all, how the protocol version is agreed on and what the tool list
 * says. Keys are expected in alphabetical order throughout, so a new field changes the expected
 * text at its sorted place.
 */
#include "mcp/protocol.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace tirnel::mcp {
namespace {


// The "notes" folder below the temporary one is never created, so no message here can depend on
// stored meetings. Malformed text would throw in the parser before reaching the handler, which is
// why parse_error_line is tested by itself. "(none)" stands for a message that gets no reply.
std::string reply_to(const std::string& message) {
  testing::TempDir data;
  auto reply = handle_mcp_request(data.path() / "notes", nlohmann::json::parse(message));
  return reply ? *reply : "(none)";
}

TEST(Protocol, RepliesCarryTheRequestIdAndKeysInOrder) {
  struct Case {
    const char* message;
    const char* reply;
  };
  // What decides on a reply is whether "id" is present, not its value: a null id is answered, a
  // missing one is not, even for "ping". A missing "jsonrpc" is accepted, method names are
  // case-sensitive, and a notification's name sent with an id is an unknown method. An array of
  // requests gets no reply, not even for its elements.
  const Case cases[] = {
      {R"({"jsonrpc": "2.0", "id": 1, "method": "ping"})", R"({"id":1,"jsonrpc":"2.0","result":{}})"},
      {R"({"id": "abc", "method": "ping"})", R"({"id":"abc","jsonrpc":"2.0","result":{}})"},
      {R"({"id": null, "method": "ping"})", R"({"id":null,"jsonrpc":"2.0","result":{}})"},
      {R"({"id": 2.5, "method": "ping"})", R"({"id":2.5,"jsonrpc":"2.0","result":{}})"},
      {R"({"id": 3})", R"({"error":{"code":-32601,"message":"Method not found"},"id":3,"jsonrpc":"2.0"})"},
      {R"({"id": 4, "method": 7})", R"({"error":{"code":-32601,"message":"Method not found"},"id":4,"jsonrpc":"2.0"})"},
      {R"({"id": 5, "method": "notifications/initialized"})",
       R"({"error":{"code":-32601,"message":"Method not found"},"id":5,"jsonrpc":"2.0"})"},
      {R"({"id": 6, "method": "PING"})",
       R"({"error":{"code":-32601,"message":"Method not found"},"id":6,"jsonrpc":"2.0"})"},
      {R"({"method": "ping"})", "(none)"},
      {R"({"method": "notifications/initialized"})", "(none)"},
      {R"([{"id": 1, "method": "ping"}, {"id": 2, "method": "ping"}])", "(none)"},
      {"7", "(none)"},
      {R"("ping")", "(none)"},
  };
  for (const auto& c : cases) EXPECT_EQ(reply_to(c.message), c.reply) << c.message;
  EXPECT_EQ(parse_error_line(),
            R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})");
}

TEST(Protocol, InitializeNegotiatesTheVersionAndNeverRefuses) {
  struct Case {
    const char* params;
    const char* version;
  };
  // The first three versions are known and come back as asked. An unknown version, older or newer,
  // gets the newest of the three, and so do a number, an array and null in place of the expected
  // text or object.
  const Case cases[] = {
      {R"({"protocolVersion": "2025-03-26"})", "2025-03-26"},
      {R"({"protocolVersion": "2024-11-05"})", "2024-11-05"},
      {R"({"protocolVersion": "2025-06-18"})", "2025-06-18"},
      {R"({"protocolVersion": "2024-10-07"})", "2025-06-18"},
      {R"({"protocolVersion": "2026-01-01"})", "2025-06-18"},
      {R"({"protocolVersion": 20250326})", "2025-06-18"},
      {R"(["2025-03-26"])", "2025-06-18"},
      {"null", "2025-06-18"},
  };
  for (const auto& c : cases) {
    const auto reply =
        nlohmann::json::parse(reply_to(std::string(R"({"id": 1, "method": "initialize", "params": )") + c.params + "}"));
    EXPECT_EQ(reply["result"]["protocolVersion"], c.version) << c.params;
  }
  // Leaving out the parameters altogether is accepted too, with the same fallback version.
  EXPECT_EQ(reply_to(R"({"id": 1, "method": "initialize"})"),
            R"({"id":1,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"instructions":"Meetings recorded )"
            R"(with Tirnel on this PC: notes, attendees, the user's own notes and transcripts. Search first, )"
            R"(then get_meeting for details. \"Me\" in transcripts is the user.","protocolVersion":"2025-06-18",)"
            R"("serverInfo":{"name":"tirnel","title":"Tirnel meetings","version":"0.2.31"}}})");
}

TEST(Protocol, ListsTheFourReadOnlyToolsInOrder) {
  const auto reply = nlohmann::json::parse(reply_to(R"({"id": 1, "method": "tools/list"})"));
  const auto& tools = reply["result"]["tools"];
  ASSERT_EQ(tools, list_tools());
  // This stops the test when the count is off, since the loop and the checks below index the
  // constant array without a bounds check.
  ASSERT_EQ(tools.size(), 4u);
  const char* names[] = {"search_meetings", "list_meetings", "get_meeting", "list_action_items"};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(tools[i]["name"], names[i]);
    // Comparing the dumped text shows that the read-only hint is the sole annotation, which a
    // lookup of one key would not.
    EXPECT_EQ(tools[i]["annotations"].dump(), R"({"readOnlyHint":true})");
    EXPECT_EQ(tools[i]["inputSchema"]["type"], "object");
  }
  EXPECT_EQ(tools[0]["inputSchema"]["required"], nlohmann::json::array({"query"}));
  // A tool that can be called without arguments has no "required" key at all, rather than an empty
  // list.
  EXPECT_FALSE(tools[1]["inputSchema"].contains("required"));
  EXPECT_EQ(tools[2]["inputSchema"]["required"], nlohmann::json::array({"id"}));
  EXPECT_FALSE(tools[3]["inputSchema"].contains("required"));
  EXPECT_EQ(tools[2].dump(),
            R"({"annotations":{"readOnlyHint":true},"description":"One meeting's notes (Markdown), attendees, )"
            R"(the user's own notes, questions already asked about it, and optionally the full timestamped )"
            R"(transcript (\"Me\" is the user; \"Speaker N\" are other people).","inputSchema":{"properties":)"
            R"({"id":{"description":"The meeting id from search_meetings or list_meetings.","type":"string"},)"
            R"("include_transcript":{"description":"Include the full transcript (long). Default false.",)"
            R"("type":"boolean"}},"required":["id"],"type":"object"},"name":"get_meeting","title":"Get a meeting"})");
  EXPECT_EQ(tools[3]["inputSchema"]["properties"].dump(),
            R"({"query":{"description":"Only meetings matching these words (e.g. a company).","type":"string"},)"
            R"("since":{"description":"Only meetings on or after this date (YYYY-MM-DD). Default: the last 14 days.",)"
            R"("type":"string"}})");
}

}  // namespace
}  // namespace tirnel::mcp
