#pragma once
// The user's folders in memory: tests name where each known folder is and which files
// were used lately.

#include <map>
#include <mutex>

#include "platform/user_folders.h"

namespace tirnel::platform_fake {

class FakeUserFolders final : public platform::UserFolders {
 public:
  // A folder the test named none for is one the system can't name.
  runtime::Result<std::filesystem::path> known_folder(platform::KnownFolder folder) override;
  std::vector<platform::RecentFile> recent_files() override;

  void set_folder(platform::KnownFolder folder, std::filesystem::path path);
  void set_recent(std::vector<platform::RecentFile> files);

 private:
  std::mutex mutex_;
  std::map<platform::KnownFolder, std::filesystem::path> folders_;
  std::vector<platform::RecentFile> recent_;
};

}  // namespace tirnel::platform_fake
