#include "mcp/server.h"

#include <gtest/gtest.h>

#include <sstream>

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
