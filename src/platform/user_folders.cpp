#include "platform/user_folders.h"

#include <atomic>

namespace tirnel::platform {
namespace {

class NoUserFolders final : public UserFolders {
 public:
  std::optional<std::filesystem::path> known_folder(KnownFolder) override { return std::nullopt; }
  std::vector<RecentFile> recent_files() override { return {}; }
};

NoUserFolders none;
std::atomic<UserFolders*> current{&none};

}  // namespace

UserFolders& user_folders() { return *current.load(); }

ScopedUserFolders::ScopedUserFolders(UserFolders& replacement) : previous_(current.exchange(&replacement)) {}

ScopedUserFolders::~ScopedUserFolders() { current.store(previous_); }

}  // namespace tirnel::platform
