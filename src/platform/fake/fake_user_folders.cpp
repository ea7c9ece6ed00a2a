#include "platform/fake/fake_user_folders.h"

namespace tirnel::platform {

std::optional<std::filesystem::path> FakeUserFolders::known_folder(KnownFolder folder) {
  std::lock_guard lock(mutex_);
  const auto found = folders_.find(folder);
  if (found == folders_.end()) return std::nullopt;
  return found->second;
}

std::vector<RecentFile> FakeUserFolders::recent_files() {
  std::lock_guard lock(mutex_);
  return recent_;
}

void FakeUserFolders::set_folder(KnownFolder folder, std::filesystem::path path) {
  std::lock_guard lock(mutex_);
  folders_[folder] = std::move(path);
}

void FakeUserFolders::set_recent(std::vector<RecentFile> files) {
  std::lock_guard lock(mutex_);
  recent_ = std::move(files);
}

}  // namespace tirnel::platform
