#include "mcp/server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "json/json.h"
#include "notes/note_record.h"
#include "runtime/virtual_clock.h"
#include "support/temp_dir.h"

namespace tirnel::mcp {
namespace {

namespace fs = std::filesystem;

TEST(NotesFolder, FollowsTheFirstDataArgumentElseTheDataFolder) {
  struct Case {
    std::vector<std::string> args;
    fs::path folder;
  };
  const Case cases[] = {
      {{"tirnel", "--mcp", "--data", "/d"}, "/d/notes"},
      {{"tirnel", "--data", "/first", "--data", "/second", "--mcp"}, "/first/notes"},
      {{"tirnel", "--mcp", "--DATA", "/d"}, "/app-data/notes"},
      {{"tirnel", "--mcp", "--data"}, "/app-data/notes"},
      {{"tirnel", "--mcp"}, "/app-data/notes"},
  };
  for (const auto& c : cases) EXPECT_EQ(notes_folder_from_args(c.args, "/app-data"), c.folder) << c.args.back();
  // Without an application folder only "--data" names one.
  EXPECT_EQ(notes_folder_from_args({"tirnel", "--mcp", "--data", "/d"}, std::nullopt), fs::path("/d/notes"));
  EXPECT_EQ(notes_folder_from_args({"tirnel", "--mcp", "--data"}, std::nullopt), std::nullopt);
  EXPECT_EQ(notes_folder_from_args({"tirnel", "--mcp"}, std::nullopt), std::nullopt);
}

std::string replies_to(const std::string& line) {
  std::istringstream in(line + "\n");
  std::ostringstream out;
  serve(in, out, "/nowhere");
  return out.str();
}

// A ping whose id is an array `depth` deep: with the request object around it, one level more.
std::string ping_with_id_nested(std::size_t depth) {
  return "{\"id\":" + std::string(depth, '[') + std::string(depth, ']') + ",\"method\":\"ping\"}";
}

TEST(Serve, ALineIsARequestOnlyWhenAllOfItIsJsonWithinTheReadersDepth) {
  const std::string parse_error = R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})"
                                  "\n";
  const std::string deepest_id = std::string(126, '[') + std::string(126, ']');
  const std::pair<std::string, std::string> cases[] = {
      {ping_with_id_nested(126), R"({"id":)" + deepest_id + R"(,"jsonrpc":"2.0","result":{}})" "\n"},
      {ping_with_id_nested(127), parse_error},
      {ping_with_id_nested(100'000), parse_error},
      {std::string("{\"id\":1,\"method\":\"ping\"}\0garbage", 32), parse_error},
      {std::string("{\"id\":1,\0\"method\":\"ping\"}", 25), parse_error},
  };
  // Compared whole, shown shortened: the deep lines run to many thousand characters.
  for (const auto& [line, reply] : cases) {
    const std::string answer = replies_to(line);
    EXPECT_TRUE(answer == reply) << line.substr(0, 60) << " (" << line.size() << " bytes) got " << answer.substr(0, 60);
  }
}

TEST(Serve, AnIdComesBackAsItWasSent) {
  const std::pair<std::string, std::string> cases[] = {
      {"18446744073709551617", "18446744073709551617"},  // 2^64 + 1
      {"-9223372036854775809", "-9223372036854775809"},  // one below the least 64-bit integer
      {"123456789012345678901234567890", "123456789012345678901234567890"},
      {"18446744073709551615", "18446744073709551615"},
      {"2.5", "2.5"},
  };
  for (const auto& [sent, answered] : cases) {
    EXPECT_EQ(replies_to(R"({"id":)" + sent + R"(,"method":"ping"})"),
              R"({"id":)" + answered + R"(,"jsonrpc":"2.0","result":{}})" "\n")
        << sent;
    EXPECT_EQ(replies_to(R"({"method":"nothing", "id": )" + sent + "}"),
              R"({"error":{"code":-32601,"message":"Method not found"},"id":)" + answered + R"(,"jsonrpc":"2.0"})" "\n")
        << sent;
  }
}

// A ping whose parameters hold `values` JSON values in all, keys counted, the request's own
// nine included.
std::string ping_of_values(std::size_t values) {
  std::string line = R"({"id":1,"method":"ping","params":{"pad":[0)";
  for (std::size_t i = 10; i < values; ++i) line += ",0";
  return line + "]}}";
}

TEST(Serve, ALineOfMoreValuesThanALineMayHoldIsAParseError) {
  const std::pair<std::string, std::string> cases[] = {
      {ping_of_values(kMaxLineValues), R"({"id":1,"jsonrpc":"2.0","result":{}})" "\n"},
      {ping_of_values(kMaxLineValues + 1),
       R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})" "\n"},
      // Text inside a string is no value, however many brackets and commas it holds.
      {R"({"id":1,"method":"ping","params":{"pad":")" + std::string(kMaxLineValues, ',') + R"("}})",
       R"({"id":1,"jsonrpc":"2.0","result":{}})" "\n"},
  };
  for (const auto& [line, reply] : cases) EXPECT_EQ(replies_to(line), reply) << line.size() << " bytes";
}

// The id's text is found without reading the line into a tree: only the request's own member
// counts, however its key is written and whatever else holds an "id".
TEST(Serve, ALongIdIsTakenFromTheRequestsOwnMember) {
  const std::string long_id = "18446744073709551617";
  const std::string lines[] = {
      R"({"params":{"id":1},"\u0069d":)" + long_id + R"(,"method":"ping"})",
      R"({"method":"ping","params":["id",{"id":2},"\"id\":3"] , "id" : )" + long_id + " }",
      R"({"x":"\\","id":)" + long_id + R"(,"method":"ping"})",
      R"({"id":1,"method":"ping","id":)" + long_id + "}",  // the last of repeated keys, as the reader keeps
  };
  for (const std::string& line : lines) {
    EXPECT_EQ(replies_to(line), R"({"id":)" + long_id + R"(,"jsonrpc":"2.0","result":{}})" "\n") << line;
  }
}

TEST(Serve, AClientThatStoppedReadingDoesNotEndTheServer) {
  std::istringstream in("{\"id\":1,\"method\":\"ping\"}\n{\"id\":2,\"method\":\"ping\"}\n");
  std::ostringstream out;
  out.setstate(std::ios::badbit);
  serve(in, out, "/nowhere");
  EXPECT_TRUE(in.eof());
}


constexpr const char* kListMeetings =
    R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"list_meetings","arguments":{}}})"
    "\n";
constexpr const char* kPing = R"({"jsonrpc":"2.0","id":2,"method":"ping"})"
                              "\n";

// A note file of `size` bytes that takes no room on the disk.
void write_sparse_note(const fs::path& file, std::uintmax_t size) {
  testing::write_file(file, "");
  fs::resize_file(file, size);
}

std::vector<nlohmann::json> replies(const std::string& out) {
  std::vector<nlohmann::json> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
  return lines;
}

TEST(Serve, ANoteFileLargerThanANoteCanBeIsSkipped) {
  testing::TempDir notes;
  notes::Note meeting;
  meeting.id = 1'700'000'000'000;
  meeting.title = "Kept";
  meeting.notes = "Notes";
  testing::write_file(notes / "1700000000000.json", tirnel::json::to_text(meeting));
  // A day after the meeting, well within the retention.
  runtime::VirtualClock clock(runtime::WallTime(std::chrono::milliseconds(meeting.id + 86'400'000)));
  runtime::ScopedClock scoped(clock);
  write_sparse_note(notes / "1.json", std::uintmax_t{1} << 40);
  std::istringstream in(kListMeetings);
  std::ostringstream out;
  serve(in, out, notes.path());
  const auto answers = replies(out.str());
  ASSERT_EQ(answers.size(), 1u) << out.str();
  const nlohmann::json& meetings = answers[0]["result"]["structuredContent"]["meetings"];
  ASSERT_EQ(meetings.size(), 1u) << out.str();
  EXPECT_EQ(meetings[0]["title"], "Kept");
}

// Caps the address space a little above what is in use, so that reading a note below the
// size bound still runs out of memory; exits 0 when that call answered an error that says so
// and the next one was served.
void serve_with_little_memory(const fs::path& notes) {
  std::size_t pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  const rlim_t limit = pages * 4096 + (rlim_t{64} << 20);
  const rlimit cap{limit, limit};
  if (setrlimit(RLIMIT_AS, &cap) != 0) std::_Exit(2);
  std::istringstream in(std::string(kListMeetings) + kPing);
  std::ostringstream out;
  serve(in, out, notes);
  const auto answers = replies(out.str());
  const nlohmann::json failed = {
      {"jsonrpc", "2.0"},
      {"id", 1},
      {"result",
       {{"content", {{{"text", "Couldn't read the meetings on this PC: Cannot allocate memory."}, {"type", "text"}}}},
        {"isError", true}}}};
  const nlohmann::json pinged = {{"jsonrpc", "2.0"}, {"id", 2}, {"result", nlohmann::json::object()}};
  std::_Exit(answers == std::vector<nlohmann::json>{failed, pinged} ? 0 : 1);
}

TEST(ServeDeathTest, ACallThatRunsOutOfMemoryReadingANoteAnswersAnErrorAndServingGoesOn) {
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  GTEST_SKIP() << "a sanitizer's allocator ends the process where an allocation would fail";
#endif
  testing::TempDir notes;
  write_sparse_note(notes / "1.json", std::uintmax_t{200} << 20);
  EXPECT_EXIT(serve_with_little_memory(notes.path()), ::testing::ExitedWithCode(0), ::testing::_);
}

}  // namespace
}  // namespace tirnel::mcp
