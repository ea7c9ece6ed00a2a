#include "runtime/line_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "runtime/clock.h"
#include "runtime/files.h"

namespace tirnel::runtime {
namespace {

Failure<Error> failure(const std::string& what, std::string reason) {
  return fail(Error(what, Error(std::move(reason))));
}

Failure<Error> cannot_write(const std::filesystem::path& path, std::string reason) {
  return failure(fmt::format("couldn't write {}", path.string()), std::move(reason));
}

// Whether the file's last byte is anything but a line feed (a line cut short by a crash).
bool ends_mid_line(int fd, off_t size) {
  if (size <= 0) return false;
  char last = '\n';
  return ::pread(fd, &last, 1, size - 1) == 1 && last != '\n';
}

// How long an append waits for the file's lock. Another process may hold it for as long as it
// likes, and a line is written from wherever the program is (the event loop among them): past
// the wait it goes out unlocked, in its one write at the end of the file.
constexpr Duration lock_patience = std::chrono::milliseconds(200);
constexpr Duration lock_poll = std::chrono::milliseconds(5);

// The file's lock for the life of this object, taken within `patience` on the process clock;
// without it (a file system that has none, or a holder that keeps it) the append goes ahead
// all the same.
class FileLock {
 public:
  FileLock(int fd, Duration patience) : fd_(fd) {
    const SteadyTime deadline = clock().steady_now() + patience;
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK || clock().steady_now() >= deadline) return;
      clock().sleep_for(lock_poll);
    }
    held_ = true;
  }
  ~FileLock() {
    if (held_) ::flock(fd_, LOCK_UN);
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  bool held() const { return held_; }

 private:
  int fd_;
  bool held_ = false;
};

}  // namespace

Result<LineFile, Error> LineFile::open(const std::filesystem::path& path, const LineFileOptions& options) {
  int flags = O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC;
  std::error_code error;
  if (const auto size = std::filesystem::file_size(path, error); !error && size > options.empty_above) flags |= O_TRUNC;
  const int fd = ::open(path.c_str(), flags, 0600);
  if (fd < 0) return failure(fmt::format("couldn't open {}", path.string()), std::strerror(errno));
  LineFile file(fd, path, options.mend_cut_line);
  struct stat info {};
  const bool stated = ::fstat(fd, &info) == 0;
  if (!stated || !S_ISREG(info.st_mode)) {
    return failure(fmt::format("couldn't open {}", path.string()), stated ? "not a regular file" : std::strerror(errno));
  }
  return file;
}

LineFile::LineFile(LineFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      mend_cut_line_(other.mend_cut_line_),
      lock_kept_elsewhere_(other.lock_kept_elsewhere_) {}

LineFile::~LineFile() {
  if (fd_ >= 0) ::close(fd_);
}

Result<void, Error> LineFile::append(std::string_view lines, Durability durability) {
  // Held from the look at the last byte until the lines are out, so that another writer's
  // line in progress is not taken for a line cut short. Once a holder has kept it past the
  // wait, the next appends only try, until they get it again.
  const FileLock lock(fd_, lock_kept_elsewhere_ ? Duration::zero() : lock_patience);
  lock_kept_elsewhere_ = !lock.held();
  std::string mended;
  if (mend_cut_line_) {
    struct stat info {};
    if (::fstat(fd_, &info) != 0) return cannot_write(path_, std::strerror(errno));
    if (ends_mid_line(fd_, info.st_size)) {
      mended = "\n";
      mended += lines;
      lines = mended;
    }
  }
  Status written = durability == Durability::synced ? write_all_synced(fd_, lines) : write_all(fd_, lines);
  if (!written) return cannot_write(path_, written.take_error());
  return {};
}

Result<void, Error> LineFile::close() {
  if (::close(std::exchange(fd_, -1)) != 0) return cannot_write(path_, std::strerror(errno));
  return {};
}

Result<void, Error> append_lines(const std::filesystem::path& path, std::string_view lines) {
  if (const auto folder = path.parent_path(); !folder.empty()) {
    if (auto created = create_private_folders(folder); !created) {
      return failure(fmt::format("couldn't create {}", folder.string()), created.take_error());
    }
  }
  auto file = LineFile::open(path);
  if (!file) return fail(file.take_error());
  auto appended = file->append(lines, Durability::synced);
  if (!appended) return appended;
  return file->close();
}

}  // namespace tirnel::runtime
