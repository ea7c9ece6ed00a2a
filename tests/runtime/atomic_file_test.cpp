#include "runtime/atomic_file.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace tirnel::runtime {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

std::size_t entries_in(const std::filesystem::path& folder) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
  return count;
}

TEST(WriteFileAtomically, CreatesOrReplacesTheWholeFileAndLeavesNoTemporaryFile) {
  TempDir dir;
  ASSERT_TRUE(write_file_atomically(dir / "usage.json", "first, longer content").ok());
  ASSERT_TRUE(write_file_atomically(dir / "usage.json", "second").ok());
  EXPECT_EQ(read_file(dir / "usage.json"), "second");
  EXPECT_EQ(entries_in(dir.path()), 1u);
}

TEST(WriteFileAtomically, WritesEmptyContent) {
  TempDir dir;
  write_file(dir / "history.json", "[]");
  ASSERT_TRUE(write_file_atomically(dir / "history.json", "").ok());
  EXPECT_TRUE(std::filesystem::exists(dir / "history.json"));
  EXPECT_EQ(read_file(dir / "history.json"), "");
}

TEST(WriteFileAtomically, AMissingFolderIsAnErrorAndIsNotCreated) {
  TempDir dir;
  auto status = write_file_atomically(dir / "missing" / "usage.json", "{}");
  ASSERT_FALSE(status.ok());
  EXPECT_NE(status.error().find("usage.json"), std::string::npos) << status.error();
  EXPECT_NE(status.error().find("No such file or directory"), std::string::npos) << status.error();
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

TEST(WriteFileAtomically, AFailedReplacementKeepsWhatWasThereAndCleansUp) {
  TempDir dir;
  // A folder in the file's place cannot be replaced by a file.
  std::filesystem::create_directory(dir / "usage.json");
  write_file(dir / "usage.json" / "inside", "kept");
  auto status = write_file_atomically(dir / "usage.json", "{}");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(read_file(dir / "usage.json" / "inside"), "kept");
  EXPECT_EQ(entries_in(dir.path()), 1u);
}

// The last look comes once the new content is on the disk, so a writer that changed the file
// meanwhile is seen; its answer decides, and the unwanted file is cleaned up.
TEST(ReplaceFileIf, ReplacesOnlyWhenStillWantedOnceTheNewContentIsWritten) {
  for (const bool wanted : {true, false}) {
    TempDir dir;
    write_file(dir / "config.json", "old");
    std::size_t entries_when_asked = 0;
    auto replaced = replace_file_if(dir / "config.json", "new", [&] {
      entries_when_asked = entries_in(dir.path());
      return wanted;
    });
    ASSERT_TRUE(replaced.ok());
    EXPECT_EQ(*replaced, wanted);
    EXPECT_EQ(entries_when_asked, 2u);
    EXPECT_EQ(read_file(dir / "config.json"), wanted ? "new" : "old");
    EXPECT_EQ(entries_in(dir.path()), 1u);
  }
}

}  // namespace
}  // namespace tirnel::runtime
