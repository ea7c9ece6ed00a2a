#include "platform/user_folders.h"

namespace tirnel::platform {
namespace {

class NoUserFolders final : public UserFolders {
 public:
  runtime::Result<std::filesystem::path> known_folder(KnownFolder) override {
    return runtime::fail("No user folders are known on this PC.");
  }
  std::vector<RecentFile> recent_files() override { return {}; }
};

NoUserFolders no_user_folders;
ServiceSlot<UserFolders> user_folders_slot{no_user_folders};

}  // namespace

UserFolders& user_folders() { return user_folders_slot.get(); }

ScopedUserFolders::ScopedUserFolders(UserFolders& replacement) : ScopedService(user_folders_slot, replacement) {}

}  // namespace tirnel::platform
