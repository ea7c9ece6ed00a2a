#pragma once
// The user's standard folders (Downloads, Documents, ...) and the files the user opened
// lately, as the desktop keeps them.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/service_slot.h"
#include "runtime/clock.h"
#include "runtime/error.h"

namespace tirnel::platform {

enum class KnownFolder { downloads, documents, desktop, pictures, music, videos };

struct RecentFile {
  std::string name;              // the file's name as the user sees it ("Budget.xlsx")
  std::filesystem::path target;  // what opening it opens
  runtime::WallTime used;        // when it was last used
};

class UserFolders {
 public:
  virtual ~UserFolders() = default;
  // The folder's path, or the sentence of why the system names none.
  virtual runtime::Result<std::filesystem::path> known_folder(KnownFolder folder) = 0;
  // In the system's order; empty when the list cannot be read.
  virtual std::vector<RecentFile> recent_files() = 0;
};

// The process's folders. Until one is installed it names none.
UserFolders& user_folders();

class ScopedUserFolders : public ScopedService<UserFolders> {
 public:
  explicit ScopedUserFolders(UserFolders& replacement);
};

}  // namespace tirnel::platform
