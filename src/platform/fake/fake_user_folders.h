#pragma once
// The user's folders in memory: tests name where each known folder is and which files
// were used lately.

#include <map>
#include <mutex>

#include "platform/user_folders.h"

namespace tirnel::platform {

class FakeUserFolders final : public UserFolders {
 public:
  std::optional<std::filesystem::path> known_folder(KnownFolder folder) override;
  std::vector<RecentFile> recent_files() override;

  void set_folder(KnownFolder folder, std::filesystem::path path);
  void set_recent(std::vector<RecentFile> files);

 private:
  std::mutex mutex_;
  std::map<KnownFolder, std::filesystem::path> folders_;
  std::vector<RecentFile> recent_;
};

}  // namespace tirnel::platform
