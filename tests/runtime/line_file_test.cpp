#include "runtime/line_file.h"

#include <gtest/gtest.h>

#include <string>

#include "support/temp_dir.h"

namespace tirnel::runtime {
namespace {

TEST(LineFile, ALineCutShortByACrashKeepsTheNewLinesWhole) {
  struct Case {
    const char* before;
    const char* after;
  };
  const Case cases[] = {
      {"", "new\nlines\n"},
      {"whole\n", "whole\nnew\nlines\n"},
      {"whole\ncut sh", "whole\ncut sh\nnew\nlines\n"},
  };
  for (const Durability durability : {Durability::written, Durability::synced}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.before);
      testing::TempDir dir;
      testing::write_file(dir / "trace.log", c.before);
      auto file = LineFile::open(dir / "trace.log");
      ASSERT_TRUE(file.ok());
      ASSERT_TRUE(file->append("new\nlines\n", durability).ok());
      EXPECT_EQ(testing::read_file(dir / "trace.log"), c.after);
    }
  }
}

}  // namespace
}  // namespace tirnel::runtime
