#include "platform_linux/xdg_user_folders.h"

#include <fmt/format.h>
#include <glib.h>

#include <utility>

#include "platform_linux/glib_handles.h"

namespace tirnel::platform_linux {
namespace {

std::pair<GUserDirectory, const char*> xdg_folder(platform::KnownFolder folder) {
  switch (folder) {
    case platform::KnownFolder::downloads: return {G_USER_DIRECTORY_DOWNLOAD, "Downloads"};
    case platform::KnownFolder::documents: return {G_USER_DIRECTORY_DOCUMENTS, "Documents"};
    case platform::KnownFolder::desktop: return {G_USER_DIRECTORY_DESKTOP, "Desktop"};
    case platform::KnownFolder::pictures: return {G_USER_DIRECTORY_PICTURES, "Pictures"};
    case platform::KnownFolder::music: return {G_USER_DIRECTORY_MUSIC, "Music"};
    case platform::KnownFolder::videos: return {G_USER_DIRECTORY_VIDEOS, "Videos"};
  }
  return {G_USER_DIRECTORY_DOWNLOAD, "Downloads"};
}

struct BookmarkFileFree {
  void operator()(GBookmarkFile* file) const { g_bookmark_file_free(file); }
};

struct StrvFree {
  void operator()(gchar** list) const { g_strfreev(list); }
};

}  // namespace

runtime::Result<std::filesystem::path> XdgUserFolders::known_folder(platform::KnownFolder folder) {
  const auto [directory, usual_name] = xdg_folder(folder);
  if (const char* named = g_get_user_special_dir(directory); named != nullptr) return std::filesystem::path(named);
  const char* home = g_get_home_dir();
  if (home == nullptr) return runtime::fail(fmt::format("Couldn't find the {} folder: this user has no home folder.", usual_name));
  return std::filesystem::path(home) / usual_name;
}

std::vector<platform::RecentFile> XdgUserFolders::recent_files() {
  std::vector<platform::RecentFile> files;
  const std::filesystem::path list = std::filesystem::path(g_get_user_data_dir()) / "recently-used.xbel";
  std::unique_ptr<GBookmarkFile, BookmarkFileFree> bookmarks(g_bookmark_file_new());
  if (!g_bookmark_file_load_from_file(bookmarks.get(), list.c_str(), nullptr)) return files;
  std::unique_ptr<gchar*, StrvFree> uris(g_bookmark_file_get_uris(bookmarks.get(), nullptr));
  for (gchar** uri = uris.get(); uri != nullptr && *uri != nullptr; ++uri) {
    GText path(g_filename_from_uri(*uri, nullptr, nullptr));
    if (!path) continue;  // only local files
    GDateTime* modified = g_bookmark_file_get_modified_date_time(bookmarks.get(), *uri, nullptr);
    if (modified == nullptr) continue;
    const std::filesystem::path target(path.get());
    const runtime::WallTime used{std::chrono::seconds(g_date_time_to_unix(modified)) +
                                 std::chrono::microseconds(g_date_time_get_microsecond(modified))};
    GText display(g_filename_display_basename(path.get()));
    files.push_back(platform::RecentFile{display.get(), target, used});
  }
  return files;
}

}  // namespace tirnel::platform_linux
