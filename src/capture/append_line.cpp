#include "capture/append_line.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "json/writer.h"
#include "runtime/files.h"

namespace tirnel::capture {
namespace {

runtime::Failure<runtime::Error> failure(const std::string& what, std::string reason) {
  return runtime::fail(runtime::Error(what, runtime::Error(std::move(reason))));
}

// Whether the file's last byte is anything but a line feed (a line cut short by a crash).
bool ends_mid_line(int fd, off_t size) {
  if (size <= 0) return false;
  char last = '\n';
  return ::pread(fd, &last, 1, size - 1) == 1 && last != '\n';
}

}  // namespace

runtime::Result<void, runtime::Error> append_line(const std::filesystem::path& path, const json::Value& value) {
  const std::string target = path.string();
  if (const auto folder = path.parent_path(); !folder.empty()) {
    if (auto created = runtime::create_private_folders(folder); !created) {
      return failure(fmt::format("couldn't create {}", folder.string()), created.take_error());
    }
  }
  const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return failure(fmt::format("couldn't open {}", target), std::strerror(errno));
  // Held from the look at the last byte until the line is out, so that another writer's
  // line in progress is not taken for a line cut short. Without the lock (a file system
  // that has none) the append goes ahead all the same.
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  struct stat info {};
  const bool stated = ::fstat(fd, &info) == 0;
  if (!stated || !S_ISREG(info.st_mode)) {
    std::string reason = stated ? "not a regular file" : std::strerror(errno);
    ::close(fd);
    return failure(fmt::format("couldn't open {}", target), std::move(reason));
  }
  std::string line = ends_mid_line(fd, info.st_size) ? "\n" : "";
  line += json::dump(value);
  line += '\n';
  auto written = runtime::write_all_synced(fd, line);
  const int close_result = ::close(fd);
  if (!written) return failure(fmt::format("couldn't write {}", target), written.take_error());
  if (close_result != 0) return failure(fmt::format("couldn't write {}", target), std::strerror(errno));
  return {};
}

}  // namespace tirnel::capture
