#include "runtime/kept_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "support/descriptors.h"
#include "support/temp_dir.h"

namespace tirnel::runtime {
namespace {

namespace fs = std::filesystem;

// Each kind of path a store may find, through the one reading every store uses: only a read
// that failed for the moment is told from damage and from absence, and the next try reads the
// same file whole.
TEST(KeptFile, EachReadIsPresentAbsentUnusableOrFailedForNow) {
  if (!testing::descriptors_can_be_taken()) GTEST_SKIP() << "a sanitizer needs descriptors of its own";
  testing::TempDir dir;
  testing::write_file(dir / "file", "content");
  testing::write_file(dir / "large", std::string(100, 'x'));
  testing::write_file(dir / "plain", "");
  fs::create_directory(dir / "folder");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  fs::create_symlink(dir / "file", dir / "link");
  struct Case {
    std::string path;
    KeptState state;
    std::string why;
  };
  const Case cases[] = {
      {"file", KeptState::present, ""},
      {"link", KeptState::present, ""},
      {"missing", KeptState::absent, ""},
      {"folder/missing", KeptState::absent, ""},
      {"plain/under", KeptState::absent, ""},
      {"dangling", KeptState::unusable, "No such file or directory"},
      {"folder", KeptState::unusable, "Is a directory"},
      {"pipe", KeptState::unusable, "Not a regular file"},
      {"large", KeptState::unusable, (dir / "large").string() + " is too large to read (more than 10 bytes)."},
      // As a bad sector fails: this process's memory from its first address, which nothing maps.
      {"/proc/self/mem", KeptState::failed_for_now, "Input/output error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const KeptFile read = read_kept_file(dir / c.path, 10);
    EXPECT_EQ(read.state, c.state);
    EXPECT_EQ(read.why, c.why);
    EXPECT_EQ(read.content, c.state == KeptState::present ? "content" : "");
    EXPECT_FALSE(read.shortage) << "a failure of this file alone";
  }
  {
    const testing::DescriptorsTaken taken;
    const KeptFile read = read_kept_file(dir / "file", 10);
    EXPECT_EQ(read.state, KeptState::failed_for_now);
    EXPECT_EQ(read.why, "Too many open files");
    EXPECT_TRUE(read.shortage);
  }
  EXPECT_EQ(read_kept_file(dir / "file", 10).content, "content");
}

// A store finds the same damaged file at every reading until it writes: the bytes are kept
// once. A file damaged anew after that write is kept beside the first copy, never over it, and
// the next free name serves when another copy took one meanwhile.
TEST(SetAside, KeepsTheBytesOnceAndNeverOverAnEarlierCopy) {
  testing::TempDir dir;
  const fs::path file = dir / "store.json";
  testing::write_file(file, "first damage");
  auto kept = set_aside(file, 1024);
  ASSERT_TRUE(kept.ok()) << kept.error();
  EXPECT_EQ(kept.value(), std::optional<fs::path>(dir / "store.json.bad"));
  EXPECT_EQ(testing::read_file(file), "first damage") << "the store's write replaces it";
  kept = set_aside(file, 1024);
  ASSERT_TRUE(kept.ok()) << kept.error();
  EXPECT_EQ(kept.value(), std::nullopt) << "found again, kept already";

  // The store's write replaces the file by a rename, as every store writes.
  testing::write_file(dir / "written", "second damage");
  fs::rename(dir / "written", file);
  kept = set_aside(file, 1024);
  ASSERT_TRUE(kept.ok()) << kept.error();
  EXPECT_EQ(kept.value(), std::optional<fs::path>(dir / "store.json.bad.2"));
  testing::write_file(dir / "store.json.bad.3", "someone else's");
  testing::write_file(dir / "written", "third damage");
  fs::rename(dir / "written", file);
  kept = set_aside(file, 1024);
  ASSERT_TRUE(kept.ok()) << kept.error();
  EXPECT_EQ(kept.value(), std::optional<fs::path>(dir / "store.json.bad.4"));

  EXPECT_EQ(testing::read_file(dir / "store.json.bad"), "first damage");
  EXPECT_EQ(testing::read_file(dir / "store.json.bad.2"), "second damage");
  EXPECT_EQ(testing::read_file(dir / "store.json.bad.3"), "someone else's");
  EXPECT_EQ(testing::read_file(dir / "store.json.bad.4"), "third damage");
}

// Copies of the same bytes count as kept already; when every name is taken by other bytes,
// nothing is replaced and the store hears why.
TEST(SetAside, ACopyOfTheSameBytesIsKeptAlreadyAndAFullSetIsRefused) {
  testing::TempDir dir;
  const fs::path file = dir / "store.json";
  testing::write_file(file, "damage");
  testing::write_file(dir / "store.json.bad", "damage");
  auto kept = set_aside(file, 1024);
  ASSERT_TRUE(kept.ok()) << kept.error();
  EXPECT_EQ(kept.value(), std::nullopt);

  testing::write_file(dir / "store.json.bad", "other");
  for (int number = 2; number <= 10; ++number) {
    testing::write_file(dir / ("store.json.bad." + std::to_string(number)), "other " + std::to_string(number));
  }
  kept = set_aside(file, 1024);
  ASSERT_FALSE(kept.ok());
  EXPECT_EQ(kept.error(), "10 copies set aside before are kept already (store.json.bad to store.json.bad.10)");
  EXPECT_EQ(testing::read_file(dir / "store.json.bad"), "other");
  EXPECT_EQ(testing::read_file(file), "damage");
}

// A folder in a file's place, which no write can replace, is moved aside; a file on another
// file system than its copy's name is copied whole.
TEST(SetAside, MovesAFolderAndCopiesAcrossFileSystems) {
  testing::TempDir dir;
  fs::create_directory(dir / "store.json");
  testing::write_file(dir / "store.json" / "inside", "x");
  auto kept = set_aside(dir / "store.json", 1024);
  ASSERT_TRUE(kept.ok()) << kept.error();
  EXPECT_EQ(kept.value(), std::optional<fs::path>(dir / "store.json.bad"));
  EXPECT_FALSE(fs::exists(dir / "store.json"));
  EXPECT_EQ(testing::read_file(dir / "store.json.bad" / "inside"), "x");

  testing::TempDir elsewhere("/dev/shm");
  if (testing::on_one_file_system(dir.path(), elsewhere.path())) GTEST_SKIP() << "/dev/shm is on the same file system";
  testing::write_file(elsewhere / "target.json", "damage");
  kept = set_aside(elsewhere / "target.json", 1024, dir / "settings.json.bad");
  ASSERT_TRUE(kept.ok()) << kept.error();
  EXPECT_EQ(kept.value(), std::optional<fs::path>(dir / "settings.json.bad"));
  EXPECT_EQ(testing::read_file(dir / "settings.json.bad"), "damage");
  EXPECT_FALSE(fs::exists(dir / "settings.json.bad.part"));
  kept = set_aside(elsewhere / "target.json", 1024, dir / "settings.json.bad");
  ASSERT_TRUE(kept.ok()) << kept.error();
  EXPECT_EQ(kept.value(), std::nullopt) << "the copy holds the same bytes";
}

}  // namespace
}  // namespace tirnel::runtime
