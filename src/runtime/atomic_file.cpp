#include "runtime/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "runtime/files.h"

namespace tirnel::runtime {
namespace {

std::atomic<unsigned> temp_counter{0};

// Unique within the process and across processes, hidden, and in the target's folder
// so that the rename stays on one file system.
std::filesystem::path temp_path_for(const std::filesystem::path& path) {
  auto name = fmt::format(".{}.{}-{}.tmp", path.filename().string(), ::getpid(),
                          temp_counter.fetch_add(1, std::memory_order_relaxed));
  return path.parent_path() / name;
}

runtime::Status failure(const std::filesystem::path& path, int error_number) {
  return runtime::fail(fmt::format("Couldn't write {}: {}.", path.string(), std::strerror(error_number)));
}

}  // namespace

runtime::Status write_file_atomically(const std::filesystem::path& path, std::string_view content, unsigned mode) {
  auto temp = temp_path_for(path);
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return failure(path, errno);
  // Set after creation so that the process's umask does not narrow what the caller asked for.
  if (mode != 0600 && ::fchmod(fd, static_cast<mode_t>(mode)) != 0) {
    const int chmod_error = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    return failure(path, chmod_error);
  }

  bool written = runtime::write_all_synced(fd, content).ok();
  int write_error = errno;
  if (::close(fd) != 0 && written) {
    written = false;
    write_error = errno;
  }
  if (written && ::rename(temp.c_str(), path.c_str()) == 0) return {};
  if (written) write_error = errno;
  ::unlink(temp.c_str());
  return failure(path, write_error);
}

}  // namespace tirnel::runtime
