/*
 * Derives the data folder and the instance socket's path from the application identifier,
 * preferring the XDG variables over a fallback. Only the socket's fallback touches the disk; a
 * data folder is returned without being created.
 */
#include "shell/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "shell/app.h"

namespace tirnel::shell {
namespace {

// An environment folder counts only when it is set to an absolute path.
std::filesystem::path env_folder(const char* name) {
  const char* value = std::getenv(name);
  // An empty value fails this test too, so it counts as unset.
  if (value == nullptr || value[0] != '/') return {};
  return value;
}

}  // namespace

std::optional<std::filesystem::path> app_data_folder(std::string_view identifier) {
  std::filesystem::path base = env_folder("XDG_DATA_HOME");
  if (base.empty()) {
    const std::filesystem::path home = env_folder("HOME");
    if (home.empty()) return std::nullopt;
    base = home / ".local" / "share";
  }
  return base / std::string(identifier);
}

runtime::Result<std::filesystem::path, runtime::Error> instance_socket_path(std::string_view identifier) {
  const std::string file = fmt::format("{}.sock", identifier);
  std::filesystem::path runtime_folder = env_folder("XDG_RUNTIME_DIR");
  if (!runtime_folder.empty()) return runtime_folder / file;

  // The user id keeps users apart: "app" for user 1000 gives /tmp/app-1000/app.sock.
  const std::filesystem::path folder = fmt::format("/tmp/{}-{}", identifier, getuid());
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return runtime::fail(runtime::Error(fmt::format("cannot create {}", folder.string()),
                                        runtime::Error(std::strerror(errno))));
  }
  // Someone else may have made the folder first: use it only when it is ours alone.
  struct stat info {};
  // lstat does not follow a symbolic link, so a link fails the folder test. Mode 0700 passes; 0750
  // leaves 050 and is refused.
  if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid() ||
      (info.st_mode & 077) != 0) {
    return runtime::fail(runtime::Error(fmt::format("{} is not a private folder of this user", folder.string())));
  }
  return folder / file;
}

// Empty when neither variable holds an absolute path, so callers have to check before appending to
// it.
std::filesystem::path app_data_folder(const App& app) {
  return app_data_folder(app.context().identity.identifier).value_or(std::filesystem::path());
}

}  // namespace tirnel::shell
