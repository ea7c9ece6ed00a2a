#include "runtime/files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include <fmt/format.h>

#include "support/address_space.h"
#include "support/descriptors.h"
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
    EXPECT_EQ(read.ok() ? *read : read.error().sentence, c.read ? content : too_large(file, c.max_size));
  }
}

// A sparse file stands for one larger than memory.
TEST(ReadFile, ATerabyteFileIsRefusedWithoutReadingIt) {
  testing::TempDir dir;
  const fs::path file = dir / "note.json";
  testing::write_file(file, "");
  fs::resize_file(file, std::uintmax_t{1} << 40);
  std::string buffer;
  const auto read = read_file_into(file, buffer, 64, 1 << 20);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().sentence, too_large(file, 1 << 20));
  EXPECT_LT(buffer.capacity(), std::size_t{1} << 20);
}

// Files of the kernel tell no size ahead: the bound holds while reading too.
TEST(ReadFile, AFileThatTellsNoSizeIsBoundWhileItIsRead) {
  const fs::path maps = "/proc/self/maps";
  ASSERT_EQ(fs::file_size(maps), 0u);
  const auto whole = runtime::read_file(maps, 1 << 20);
  ASSERT_TRUE(whole.ok()) << whole.error().sentence;
  EXPECT_GT(whole->size(), 64u);
  const auto bounded = runtime::read_file(maps, 64);
  ASSERT_FALSE(bounded.ok());
  EXPECT_EQ(bounded.error().sentence, too_large(maps, 64));
}

// A reader must not take a file it could not read for the moment for a damaged one: what the
// file is fails for good, no descriptor to spare only for now.
TEST(ReadFile, AFailureOfTheMomentIsToldFromOneOfTheFile) {
  if (!testing::descriptors_can_be_taken()) GTEST_SKIP() << "a sanitizer needs descriptors of its own";
  testing::TempDir dir;
  testing::write_file(dir / "large", std::string(100, 'x'));
  fs::create_directory(dir / "folder");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  testing::write_file(dir / "file", "content");
  struct Case {
    std::string name;
    std::string sentence;
    bool passing;
  };
  const Case cases[] = {
      {"missing", "No such file or directory", false},
      {"dangling", "No such file or directory", false},
      {"folder", "Is a directory", false},
      {"pipe", "Not a regular file", false},
      {"large", too_large(dir / "large", 10), false},
      // A regular file whose reading fails as a bad sector's would: this process's memory from
      // its first address, which nothing maps.
      {"/proc/self/mem", "Input/output error", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = runtime::read_file(dir / c.name, 10);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().sentence, c.sentence);
    EXPECT_EQ(read.error().passing, c.passing);
    EXPECT_FALSE(read.error().shortage) << "the file's own failure";
  }
  {
    const testing::DescriptorsTaken taken;
    const auto read = runtime::read_file(dir / "file", 10);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().sentence, "Too many open files");
    EXPECT_TRUE(read.error().passing);
    EXPECT_TRUE(read.error().shortage);
  }
  EXPECT_EQ(runtime::read_file(dir / "file", 10).value(), "content");
}

// A file larger than memory can hold, read again and again: each reading fails for the moment,
// as an answer and not an exception, and closes the file.
TEST(ReadFile, MemoryThatCannotHoldTheFileFailsTheReadAndClosesTheFile) {
  if (!testing::address_space_caps_work()) GTEST_SKIP() << "a sanitizer's allocator needs more room than the cap";
  testing::TempDir dir;
  const fs::path file = dir / "note.json";
  testing::write_file(file, "");
  fs::resize_file(file, std::size_t{256} << 20);
  const std::string said = testing::run_with_headroom(std::size_t{64} << 20, [&] {
    const std::size_t held = testing::open_descriptors(::getpid());
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string content;
      const auto read = read_file_into(file, content, 64, std::size_t{512} << 20);
      if (read.ok()) return std::string("read whole");
      if (!read.error().passing) return "failed for good: " + read.error().sentence;
      if (read.error().sentence != "Cannot allocate memory") return read.error().sentence;
      if (!read.error().shortage) return std::string("no shortage");
    }
    return fmt::format("{} descriptors more", testing::open_descriptors(::getpid()) - held);
  });
  EXPECT_EQ(said, "0 descriptors more");
}

}  // namespace
}  // namespace tirnel::runtime
