#include "runtime/files.h"

#include <gtest/gtest.h>

#include <string>

#include "support/temp_dir.h"

namespace tirnel::runtime {
namespace {

namespace fs = std::filesystem;

std::string too_large(const fs::path& path, std::size_t max_size) {
  return path.string() + " is too large to read (more than " + std::to_string(max_size) + " bytes).";
}

TEST(ReadFile, ReadsUpToTheBoundAndRefusesOneByteMore) {
  testing::TempDir dir;
  const fs::path file = dir / "file";
  struct Case {
    std::size_t size;
    std::size_t max_size;
    bool read;
  };
  const Case cases[] = {{0, 0, true},   {1, 0, false},           {10, 10, true},
                        {11, 10, false}, {100'000, 100'000, true}, {100'001, 100'000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.size << " bytes, at most " << c.max_size);
    const std::string content(c.size, 'x');
    testing::write_file(file, content);
    const auto read = runtime::read_file(file, c.max_size);
    ASSERT_EQ(read.ok(), c.read);
    EXPECT_EQ(read.ok() ? *read : read.error(), c.read ? content : too_large(file, c.max_size));
  }
}

// A sparse file stands for one larger than memory.
TEST(ReadFile, ATerabyteFileIsRefusedWithoutReadingIt) {
  testing::TempDir dir;
  const fs::path file = dir / "note.json";
  testing::write_file(file, "");
  fs::resize_file(file, std::uintmax_t{1} << 40);
  std::string buffer;
  const Status read = read_file_into(file, buffer, 64, 1 << 20);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), too_large(file, 1 << 20));
  EXPECT_LT(buffer.capacity(), std::size_t{1} << 20);
}

// Files of the kernel tell no size ahead: the bound holds while reading too.
TEST(ReadFile, AFileThatTellsNoSizeIsBoundWhileItIsRead) {
  const fs::path maps = "/proc/self/maps";
  ASSERT_EQ(fs::file_size(maps), 0u);
  const auto whole = runtime::read_file(maps, 1 << 20);
  ASSERT_TRUE(whole.ok()) << whole.error();
  EXPECT_GT(whole->size(), 64u);
  const auto bounded = runtime::read_file(maps, 64);
  ASSERT_FALSE(bounded.ok());
  EXPECT_EQ(bounded.error(), too_large(maps, 64));
}

}  // namespace
}  // namespace tirnel::runtime
