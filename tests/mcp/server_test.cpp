#include "mcp/server.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

namespace tirnel::mcp {
namespace {

namespace fs = std::filesystem;

TEST(NotesFolder, FollowsTheFirstDataArgumentElseTheDataFolder) {
  setenv("XDG_DATA_HOME", "/xdg", 1);
  struct Case {
    std::vector<std::string> args;
    fs::path folder;
  };
  const Case cases[] = {
      {{"tirnel", "--mcp", "--data", "/d"}, "/d/notes"},
      {{"tirnel", "--data", "/first", "--data", "/second", "--mcp"}, "/first/notes"},
      {{"tirnel", "--mcp", "--DATA", "/d"}, "/xdg/app.tirnel.desktop/notes"},
      {{"tirnel", "--mcp", "--data"}, "/xdg/app.tirnel.desktop/notes"},
      {{"tirnel", "--mcp"}, "/xdg/app.tirnel.desktop/notes"},
  };
  for (const auto& c : cases) EXPECT_EQ(notes_folder_from_args(c.args), c.folder) << c.args.back();
  unsetenv("XDG_DATA_HOME");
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

TEST(Serve, AClientThatStoppedReadingDoesNotEndTheServer) {
  std::istringstream in("{\"id\":1,\"method\":\"ping\"}\n{\"id\":2,\"method\":\"ping\"}\n");
  std::ostringstream out;
  out.setstate(std::ios::badbit);
  serve(in, out, "/nowhere");
  EXPECT_TRUE(in.eof());
}

}  // namespace
}  // namespace tirnel::mcp
