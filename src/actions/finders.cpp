#include "actions/finders.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "names/match_app_name.h"
#include "names/normalize_text.h"
#include "text/characters.h"

namespace tirnel::actions {
namespace {

namespace fs = std::filesystem;

struct FolderRow {
  std::string_view key;
  std::string_view name;
  platform::KnownFolder folder;
};

constexpr std::array<FolderRow, 6> kKnownFolders = {{
    {"downloads", "Downloads", platform::KnownFolder::downloads},
    {"documents", "Documents", platform::KnownFolder::documents},
    {"desktop", "Desktop", platform::KnownFolder::desktop},
    {"pictures", "Pictures", platform::KnownFolder::pictures},
    {"music", "Music", platform::KnownFolder::music},
    {"videos", "Videos", platform::KnownFolder::videos},
}};

constexpr std::array<std::string_view, 6> kNewestDownloadPhrases = {
    "last download",        "latest download", "newest download", "what i downloaded",
    "last downloaded file", "what i just downloaded"};

constexpr std::array<std::string_view, 3> kNotSearchWords = {"file", "document", "doc"};

// The installed apps, kept once a listing of the process's app list named any; a list kept
// from an app list that has since been replaced does not count.
struct KeptApps {
  std::optional<std::uint64_t> generation;
  std::vector<platform::InstalledApp> apps;
};
std::mutex kept_apps_lock;
KeptApps kept_apps;

std::vector<platform::InstalledApp> installed_list() {
  const std::uint64_t generation = platform::installed_apps_generation();
  {
    std::lock_guard lock(kept_apps_lock);
    if (kept_apps.generation == generation) return kept_apps.apps;
  }
  // Listed without the lock: the system's list can take a while.
  std::vector<platform::InstalledApp> listed = platform::installed_apps().list();
  if (!listed.empty()) {
    std::lock_guard lock(kept_apps_lock);
    kept_apps = {generation, listed};
  }
  return listed;
}

fs::path folder_path(const FolderRow& row) {
  runtime::Result<fs::path> known = platform::user_folders().known_folder(row.folder);
  return known ? std::move(*known) : fs::path(row.name);
}

bool matches_key(std::string_view spoken, std::string_view key) {
  if (spoken == key) return true;
  std::string_view singular = key;
  while (singular.ends_with('s')) singular.remove_suffix(1);
  return spoken == singular;
}

std::optional<fs::path> newest_file(const fs::path& folder) {
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) return std::nullopt;
  std::optional<fs::path> newest;
  fs::file_time_type newest_time;
  for (const fs::directory_entry& entry : entries) {
    std::error_code entry_error;
    const fs::file_status status = entry.symlink_status(entry_error);
    if (entry_error || fs::is_directory(status) || fs::is_symlink(status)) continue;
    if (entry.path().filename().string().starts_with('.')) continue;
    const fs::file_time_type written = entry.last_write_time(entry_error);
    if (entry_error) continue;
    if (!newest || written >= newest_time) {
      newest = entry.path();
      newest_time = written;
    }
  }
  return newest;
}

}  // namespace

std::optional<AppMatch> list_start_apps(std::string_view spoken) {
  std::optional<AppMatch> best;
  for (platform::InstalledApp& app : installed_list()) {
    const std::uint32_t score = names::match_app_name(app.name, spoken);
    if (score == 0) continue;
    const bool better = !best || score > best->score ||
                        (score == best->score && app.name.size() <= best->app.name.size());
    if (better) best = AppMatch{std::move(app), score};
  }
  return best;
}

runtime::Status launch_app(const std::string& app_id) { return platform::installed_apps().launch(app_id); }

std::optional<fs::path> find_known_folder(std::string_view spoken) {
  std::string words = names::normalize_text(spoken);
  while (words.ends_with(" folder")) words.resize(words.size() - 7);
  for (const FolderRow& row : kKnownFolders) {
    if (matches_key(words, row.key)) return folder_path(row);
  }
  if (std::ranges::find(kNewestDownloadPhrases, words) == kNewestDownloadPhrases.end()) return std::nullopt;
  return newest_file(folder_path(kKnownFolders[0]));
}

std::optional<platform::RecentFile> find_recent_file(std::string_view spoken) {
  std::vector<std::string> search = names::words_except(names::normalize_text(spoken), kNotSearchWords);
  std::erase(search, std::string());
  if (search.empty()) return std::nullopt;
  std::optional<platform::RecentFile> newest;
  for (platform::RecentFile& file : platform::user_folders().recent_files()) {
    const std::string name = names::normalize_text(file.name);
    const std::vector<std::string_view> name_words = text::split_white_space(name);
    const bool all = std::ranges::all_of(search, [&](const std::string& word) {
      return std::ranges::find(name_words, std::string_view(word)) != name_words.end();
    });
    if (!all) continue;
    if (!newest || file.used >= newest->used) newest = std::move(file);
  }
  return newest;
}

}  // namespace tirnel::actions
