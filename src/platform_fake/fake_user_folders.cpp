#include "platform_fake/fake_user_folders.h"

namespace tirnel::platform_fake {

runtime::Result<std::filesystem::path> FakeUserFolders::known_folder(platform::KnownFolder folder) {
  std::lock_guard lock(mutex_);
  const auto found = folders_.find(folder);
  if (found == folders_.end()) return runtime::fail("This PC names no such folder.");
  return found->second;
}

std::vector<platform::RecentFile> FakeUserFolders::recent_files() {
  std::lock_guard lock(mutex_);
  return recent_;
}

void FakeUserFolders::set_folder(platform::KnownFolder folder, std::filesystem::path path) {
  std::lock_guard lock(mutex_);
  folders_[folder] = std::move(path);
}

void FakeUserFolders::set_recent(std::vector<platform::RecentFile> files) {
  std::lock_guard lock(mutex_);
  recent_ = std::move(files);
}

}  // namespace tirnel::platform_fake
