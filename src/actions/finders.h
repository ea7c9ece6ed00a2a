#pragma once
// Spoken words to things on the PC: the installed app that best matches a name, the user's
// standard folders and newest download, and a file used lately. A finder that cannot read
// what it needs finds nothing.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/installed_apps.h"
#include "platform/user_folders.h"
#include "runtime/error.h"

namespace tirnel::actions {

struct AppMatch {
  platform::InstalledApp app;
  std::uint32_t score = 0;  // match_app_name's, 30 to 100
};

// The best-scoring installed app; among equal scores the shorter listed name, then the one
// listed later. The list is read once per process, as soon as it names any app. Blocking.
std::optional<AppMatch> list_start_apps(std::string_view spoken);

runtime::Status launch_app(const std::string& app_id);

// "downloads folder", "my pictures", "video": the standard folder; "last download": the newest
// file in Downloads.
std::optional<std::filesystem::path> find_known_folder(std::string_view spoken);

// The most recently used file whose name holds every spoken word but "file", "document" and "doc".
std::optional<platform::RecentFile> find_recent_file(std::string_view spoken);

}  // namespace tirnel::actions
