// The name and the file a page's download is saved under.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>

#include "shell/download_file.h"
#include "support/temp_dir.h"

namespace tirnel::shell {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

TEST(DownloadFileName, StaysOneVisibleFileInTheFolder) {
  const std::pair<std::string, std::string> cases[] = {
      {"meeting-notes.md", "meeting-notes.md"},
      {"../../.bashrc", "bashrc"},
      {"/etc/passwd", "passwd"},
      {"..\\..\\notes.md", "notes.md"},
      {"..", "download"},
      {"notes/", "download"},
      {"", "download"},
      {"  . notes\n.md  ", "notes.md"},
      {"Résumé ✓.md", "Résumé ✓.md"},
  };
  for (const auto& [suggested, saved] : cases) EXPECT_EQ(download_file_name(suggested), saved) << suggested;
}

TEST(DownloadFileName, ALongNameIsCutBetweenCharacters) {
  std::string long_name = "a";
  for (int i = 0; i < 150; ++i) long_name += "é";
  const std::string cut = download_file_name(long_name);
  EXPECT_EQ(cut, long_name.substr(0, 199));
}

TEST(ReserveDownloadFile, NumbersTheNameAndLeavesTakenFilesAlone) {
  TempDir folder;
  const fs::path downloads = folder / "Downloads";
  auto first = reserve_download_file(downloads, "meeting-notes.md");
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_EQ(*first, downloads / "meeting-notes.md");
  testing::write_file(*first, "the user's earlier notes");
  auto second = reserve_download_file(downloads, "meeting-notes.md");
  auto third = reserve_download_file(downloads, "meeting-notes.md");
  ASSERT_TRUE(second && third);
  EXPECT_EQ(*second, downloads / "meeting-notes (1).md");
  EXPECT_EQ(*third, downloads / "meeting-notes (2).md");
  EXPECT_EQ(testing::read_file(*first), "the user's earlier notes");
  EXPECT_EQ(fs::file_size(*third), 0u);

  auto plain = reserve_download_file(downloads, "README");
  auto plain_again = reserve_download_file(downloads, "README");
  ASSERT_TRUE(plain && plain_again);
  EXPECT_EQ(*plain_again, downloads / "README (1)");
}

TEST(ReserveDownloadFile, AFolderThatCannotBeMadeIsAnError) {
  TempDir folder;
  testing::write_file(folder / "Downloads", "a file where the folder should be");
  auto reserved = reserve_download_file(folder / "Downloads", "notes.md");
  ASSERT_FALSE(reserved);
  EXPECT_EQ(reserved.error().sentence, "Couldn't make the folder {0}: {1}");
  EXPECT_EQ(reserved.error().values, (std::vector<std::string>{(folder / "Downloads").string(), "Not a directory"}));
}

}  // namespace
}  // namespace tirnel::shell
