/*
 * Reads regular files whole within a size bound, writes content in full to descriptors, and makes,
 * checks or clears folders. Read failures go through read_failure, which sorts an errno into
 * lasting or passing, while functions returning a Status mostly pass on its message through
 * system_failure. Both read forms share one loop, and the piecewise writer and the synced write
 * both rely on write_all. A FileWriter needs a successful create before write and finish, since it
 * holds the descriptor between those calls.
 */
#include "runtime/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "runtime/descriptor.h"

namespace tirnel::runtime {
namespace {

// Whether a read that failed with `error` failed for what the file is, which a later try meets
// again: nothing (or a dangling link) there, a path that leads nowhere, a file this user may
// not read.
bool failed_for_what_it_is(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG:
    case EACCES:
    case EPERM:
    case EISDIR:
    case EOVERFLOW:
      return true;
    default:
      return false;
  }
}

bool shortage(int error) { return error == EMFILE || error == ENFILE || error == ENOMEM; }

Failure<ReadFailure> failed(int error) { return {read_failure(error)}; }

Failure<ReadFailure> too_large(const std::filesystem::path& path, std::size_t max_size) {
  return {{fmt::format("{} is too large to read (more than {} bytes).", path.string(), max_size), false}};
}

}  // namespace

ReadFailure read_failure(int error) {
  // An errno not listed as lasting counts as passing, so EIO gives passing without shortage, and
  // EMFILE gives both.
  return {std::generic_category().message(error), !failed_for_what_it_is(error), shortage(error)};
}

Result<std::string, ReadFailure> read_file(const std::filesystem::path& path, std::size_t max_size) {
  std::string content;
  auto read = read_file_into(path, content, 0, max_size);
  if (!read) return Failure<ReadFailure>{read.take_error()};
  return content;
}

Result<void, ReadFailure> read_file_into(const std::filesystem::path& path, std::string& content, std::size_t spare,
                                         std::size_t max_size) {
  std::error_code error;
  // This follows links, so a link to a regular file is read like the file itself.
  auto status = std::filesystem::status(path, error);
  if (error) return failed(error.value());
  if (std::filesystem::is_directory(status)) return failed(EISDIR);
  if (!std::filesystem::is_regular_file(status)) return Failure<ReadFailure>{{"Not a regular file", false}};
  const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return failed(errno);
  // Read straight into the text, sized from the file, and on to the real end in case the
  // file grew meanwhile, but never past the bound.
  struct stat info {};
  // Stays 0 when fstat fails or reports no size; the loop then starts with one byte of room and
  // grows.
  std::size_t expected = 0;
  if (::fstat(fd.get(), &info) == 0 && info.st_size > 0) expected = static_cast<std::size_t>(info.st_size);
  if (expected > max_size) return too_large(path, max_size);
  try {
    // The extra byte lets the final read return 0 without growing the buffer: a 10-byte file gets
    // room for 11.
    content.resize(expected + 1 + spare);
    std::size_t filled = 0;
    while (true) {
      // The room is used up, so the file outgrew its expected size. With a bound of 10, an
      // eleventh byte read is what proves the file too large; otherwise the buffer doubles, up to
      // one byte past the bound plus the spare.
      if (filled + spare == content.size()) {
        if (filled > max_size) return too_large(path, max_size);
        content.resize(std::min(content.size() * 2, max_size + 1 + spare));
      }
      const ssize_t got = ::read(fd.get(), content.data() + filled, content.size() - spare - filled);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return failed(errno);
      if (got == 0) break;
      filled += static_cast<std::size_t>(got);
    }
    // Shrinking keeps the string's capacity, so the spare bytes remain allocated behind the
    // content.
    content.resize(filled);
  } catch (const std::bad_alloc&) {
    return failed(ENOMEM);
  }
  return {};
}

Status create_private_folders(const std::filesystem::path& folder) {
  if (folder.empty()) return {};
  if (::mkdir(folder.c_str(), 0700) == 0) return {};
  if (errno == EEXIST) {
    std::error_code error;
    if (std::filesystem::is_directory(folder, error)) return {};
    return system_failure(ENOTDIR);
  }
  // Only a missing parent is worth recursing for. The root is its own parent, so that comparison
  // ends the recursion.
  if (errno != ENOENT || folder.parent_path() == folder) return system_failure(errno);
  if (Status parents = create_private_folders(folder.parent_path()); !parents) return parents;
  // Something else may have made the folder since the first try, so EEXIST counts as success here.
  if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) return {};
  return system_failure(errno);
}

Status check_own_folder(const std::filesystem::path& folder) {
  struct stat link {};
  // lstat sees a link itself and stat sees what it leads to; both owners must match. A dangling
  // link passes here but fails at stat.
  if (::lstat(folder.c_str(), &link) != 0) return errno == ENOENT ? Status() : system_failure(errno);
  struct stat target {};
  if (::stat(folder.c_str(), &target) != 0) return system_failure(errno);
  if (!S_ISDIR(target.st_mode)) return system_failure(ENOTDIR);
  if (link.st_uid != ::geteuid() || target.st_uid != ::geteuid()) return fail(std::string("it belongs to another user"));
  return {};
}

std::filesystem::path own_link_target(const std::filesystem::path& path) {
  struct stat link {};
  if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
  std::error_code error;
  std::filesystem::path target = std::filesystem::canonical(path, error);
  struct stat file {};
  // Any doubt about the target falls back to the path as given.
  if (error || ::stat(target.c_str(), &file) != 0 || !S_ISREG(file.st_mode) || file.st_uid != ::geteuid()) return path;
  return target;
}

std::size_t remove_files_named(const std::filesystem::path& folder, const std::function<bool(const std::string&)>& chosen) {
  std::size_t removed = 0;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
    // Kept apart from the loop's error, so that one entry whose status fails is skipped without
    // ending the listing.
    std::error_code unknown;
    if (!chosen(entry->path().filename().native()) ||
        !std::filesystem::is_regular_file(entry->symlink_status(unknown))) {
      continue;
    }
    if (::unlink(entry->path().c_str()) == 0) ++removed;
  }
  return removed;
}

FileWriter::~FileWriter() {
  if (fd_ >= 0) ::close(fd_);
}

Status FileWriter::create(const std::filesystem::path& path, unsigned mode) {
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd_ < 0) return system_failure(errno);
  return {};
}

Status FileWriter::write(std::string_view piece) { return write_all(fd_, piece); }

Status FileWriter::finish() {
  // Given up before anything can fail, so that the destructor never closes the same descriptor
  // again.
  const int fd = std::exchange(fd_, -1);
  if (::fsync(fd) != 0) {
    // Saved first, because close may overwrite errno.
    const int failure = errno;
    ::close(fd);
    return system_failure(failure);
  }
  if (::close(fd) != 0) return system_failure(errno);
  return {};
}

Status write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t done = ::write(fd, content.data(), content.size());
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) return system_failure(errno);
    // Nothing written and no error: the device takes no more, and trying again would spin.
    if (done == 0) return system_failure(EIO);
    // A write may take only part: if 4 of 10 bytes go, the next round offers the other 6.
    content.remove_prefix(static_cast<std::size_t>(done));
  }
  return {};
}

Status write_all_synced(int fd, std::string_view content) {
  if (Status written = write_all(fd, content); !written) return written;
  if (::fsync(fd) != 0) return system_failure(errno);
  return {};
}

}  // namespace tirnel::runtime
