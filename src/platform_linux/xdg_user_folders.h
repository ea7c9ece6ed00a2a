#pragma once
// The user's folders on a Linux desktop: the XDG user folders (user-dirs.dirs), each
// falling back to its usual name in the home folder, and the desktop's list of recently
// used files (recently-used.xbel in the XDG data folder).

#include "platform/user_folders.h"

namespace tirnel::platform_linux {

class XdgUserFolders final : public platform::UserFolders {
 public:
  runtime::Result<std::filesystem::path> known_folder(platform::KnownFolder folder) override;
  std::vector<platform::RecentFile> recent_files() override;
};

}  // namespace tirnel::platform_linux
