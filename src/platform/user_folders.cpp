#include "platform/user_folders.h"

namespace tirnel::platform {
namespace {

class NoUserFolders final : public UserFolders {
 public:
  std::optional<std::filesystem::path> known_folder(KnownFolder) override { return std::nullopt; }
  std::vector<RecentFile> recent_files() override { return {}; }
};

NoUserFolders none;
ServiceSlot<UserFolders> slot{none};

}  // namespace

UserFolders& user_folders() { return slot.get(); }

ScopedUserFolders::ScopedUserFolders(UserFolders& replacement) : ScopedService(slot, replacement) {}

}  // namespace tirnel::platform
