// The app, folder and recent-file finders over the fake app list and user folders.

#include "actions/finders.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>

#include "platform_fake/fake_installed_apps.h"
#include "platform_fake/fake_user_folders.h"
#include "support/temp_dir.h"

namespace tirnel::actions {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class Finders : public ::testing::Test {
 protected:
  std::optional<std::string> best(std::string_view spoken) {
    std::optional<AppMatch> match = list_start_apps(spoken);
    if (!match) return std::nullopt;
    return fmt::format("{} {}", match->app.app_id, match->score);
  }
  void touch(const fs::path& path, fs::file_time_type written) {
    std::ofstream(path) << "x";
    fs::last_write_time(path, written);
  }

  platform_fake::FakeInstalledApps apps;
  platform::ScopedInstalledApps use_apps{apps};
  platform_fake::FakeUserFolders folders;
  platform::ScopedUserFolders use_folders{folders};
  testing::TempDir home;
};

TEST_F(Finders, BestAppByScoreThenShorterNameThenLaterEntry) {
  apps.set_apps({{"Notion Calendar", "cal"}, {"Notion", "notion"}, {"Foo Beta", "beta"}, {"Foo Dev", "dev"},
                 {"Bar One", "one"}, {"Bar Two", "two"}, {"Uninstall Baz", "un"}});
  EXPECT_EQ(best("notion"), "notion 100");
  EXPECT_EQ(best("foo"), "dev 80");
  EXPECT_EQ(best("bar"), "two 80");
  EXPECT_EQ(best("calendar"), "cal 60");
  EXPECT_EQ(best("baz"), std::nullopt);
  EXPECT_EQ(best("excel"), std::nullopt);
}

TEST_F(Finders, TheAppListIsReadOnceItNamesAnApp) {
  EXPECT_EQ(best("notion"), std::nullopt);
  EXPECT_EQ(best("notion"), std::nullopt);
  EXPECT_EQ(apps.listings(), 2);  // an empty list is not kept
  apps.set_apps({{"Notion", "notion"}});
  EXPECT_EQ(best("notion"), "notion 100");
  apps.set_apps({});
  EXPECT_EQ(best("notion"), "notion 100");
  EXPECT_EQ(apps.listings(), 3);
}

TEST_F(Finders, LaunchReportsTheSystemsFailure) {
  EXPECT_TRUE(launch_app("notion"));
  EXPECT_EQ(apps.launched(), std::vector<std::string>{"notion"});
  apps.fail_launch("No such program.");
  auto started = launch_app("x");
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "No such program.");
}

TEST_F(Finders, KnownFolders) {
  folders.set_folder(platform::KnownFolder::downloads, home.path() / "Dl");
  folders.set_folder(platform::KnownFolder::videos, home.path() / "Vid");
  const std::pair<std::string, std::optional<fs::path>> cases[] = {
      {"downloads folder", home.path() / "Dl"},
      {"download", home.path() / "Dl"},
      {"Downloads folder folder", home.path() / "Dl"},
      {"video", home.path() / "Vid"},
      {"document", fs::path("Documents")},  // a folder the system names not: its usual name alone
      {"musics", std::nullopt},
      {"desktops", std::nullopt},
      {"folder", std::nullopt},
  };
  for (const auto& [spoken, path] : cases) EXPECT_EQ(find_known_folder(spoken), path) << spoken;
}

TEST_F(Finders, NewestDownloadSkipsHiddenFilesFoldersAndLinks) {
  const fs::path downloads = home.path() / "Downloads";
  fs::create_directory(downloads);
  folders.set_folder(platform::KnownFolder::downloads, downloads);
  const auto now = fs::file_time_type::clock::now();
  touch(downloads / "old.pdf", now - 2h);
  touch(downloads / "new.zip", now - 1h);
  touch(downloads / ".hidden", now);
  fs::create_directory(downloads / "folder");
  fs::last_write_time(downloads / "folder", now);
  fs::create_symlink(downloads / "old.pdf", downloads / "link.pdf");
  EXPECT_EQ(find_known_folder("last download"), downloads / "new.zip");
  EXPECT_EQ(find_known_folder("What I just downloaded"), downloads / "new.zip");
  EXPECT_EQ(find_known_folder("last download folder"), downloads / "new.zip");

  folders.set_folder(platform::KnownFolder::downloads, home.path() / "missing");
  EXPECT_EQ(find_known_folder("latest download"), std::nullopt);
}

TEST_F(Finders, RecentFileHoldsEverySearchWordNewestFirst) {
  const runtime::WallTime t0{};
  folders.set_recent({{"Budget 2024.xlsx", "/a/Budget 2024.xlsx", t0 + 1h},
                      {"budget-2023.xlsx", "/a/budget-2023.xlsx", t0 + 2h},
                      {"Notes.txt", "/a/Notes.txt", t0 + 3h}});
  auto target = [](std::string_view spoken) -> std::optional<fs::path> {
    auto found = find_recent_file(spoken);
    if (!found) return std::nullopt;
    return found->target;
  };
  EXPECT_EQ(target("budget file"), fs::path("/a/budget-2023.xlsx"));
  EXPECT_EQ(target("Budget 2024"), fs::path("/a/Budget 2024.xlsx"));
  EXPECT_EQ(target("xlsx"), fs::path("/a/budget-2023.xlsx"));
  EXPECT_EQ(target("file"), std::nullopt);
  EXPECT_EQ(target("budget 2025"), std::nullopt);
  EXPECT_EQ(target("budg"), std::nullopt);
}

}  // namespace
}  // namespace tirnel::actions
