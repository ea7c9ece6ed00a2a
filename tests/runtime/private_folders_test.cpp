#include <gtest/gtest.h>

#include <filesystem>

#include "runtime/files.h"
#include "support/temp_dir.h"

namespace tirnel::runtime {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

TEST(PrivateFolders, MissingFoldersAreCreatedForTheUserAloneAndExistingOnesKept) {
  TempDir dir;
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  const fs::perms before = fs::status(dir.path()).permissions();
  ASSERT_TRUE(create_private_folders(dir / "a" / "b" / "notes").ok());
  for (const fs::path& created : {dir / "a", dir / "a" / "b", dir / "a" / "b" / "notes"}) {
    EXPECT_EQ(fs::status(created).permissions(), fs::perms::owner_all) << created;
  }
  EXPECT_EQ(fs::status(dir.path()).permissions(), before);
  EXPECT_TRUE(create_private_folders(dir / "a" / "b" / "notes").ok());
}

TEST(PrivateFolders, AFileInTheWayIsAnError) {
  TempDir dir;
  testing::write_file(dir / "file", "x");
  auto in_place = create_private_folders(dir / "file");
  ASSERT_FALSE(in_place.ok());
  EXPECT_EQ(in_place.error(), "Not a directory");
  EXPECT_FALSE(create_private_folders(dir / "file" / "below").ok());
}

}  // namespace
}  // namespace tirnel::runtime
