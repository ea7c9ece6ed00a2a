#include "runtime/atomic_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "runtime/files.h"

namespace tirnel::runtime {
namespace {

std::atomic<unsigned> temp_counter{0};

constexpr std::string_view temp_suffix = ".tmp";

// Unique within the process and across processes, hidden, and in the target's folder
// so that the rename stays on one file system: ".{file name}.{process id}-{count}.tmp".
std::filesystem::path unique_temp_path(const std::filesystem::path& path) {
  auto name = fmt::format(".{}.{}-{}{}", path.filename().string(), ::getpid(),
                          temp_counter.fetch_add(1, std::memory_order_relaxed), temp_suffix);
  return path.parent_path() / name;
}

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The process id in a name that unique_temp_path made; nothing for any other name.
std::optional<std::string_view> temp_name_process(std::string_view name) {
  if (name.size() <= 1 + temp_suffix.size() || name.front() != '.' || !name.ends_with(temp_suffix)) return std::nullopt;
  name.remove_suffix(temp_suffix.size());
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot < 2) return std::nullopt;  // the file's own name is not empty
  const std::string_view stamp = name.substr(dot + 1);
  const std::size_t dash = stamp.find('-');
  if (dash == std::string_view::npos || !all_digits(stamp.substr(0, dash)) || !all_digits(stamp.substr(dash + 1))) {
    return std::nullopt;
  }
  return stamp.substr(0, dash);
}

// Whether no process has the id written in `digits`: a process that still runs (this one
// included, or one of another user) may be writing its file right now.
bool process_gone(std::string_view digits) {
  pid_t pid = 0;
  const auto read = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  if (read.ec != std::errc() || read.ptr != digits.data() + digits.size() || pid <= 0) return true;
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// Creates `temp` as a new file: O_EXCL refuses an existing name, links included, so the
// write can never land in a file the name points to.
int create_exclusively(const std::filesystem::path& temp, bool replace_existing) {
  constexpr int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::open(temp.c_str(), flags, 0600);
  if (fd < 0 && errno == EEXIST && replace_existing && ::unlink(temp.c_str()) == 0) {
    fd = ::open(temp.c_str(), flags, 0600);
  }
  return fd;
}

}  // namespace

Result<bool> replace_file_if(const std::filesystem::path& path, std::string_view content,
                             const std::function<bool()>& still_wanted, const ReplaceOptions& options) {
  const bool named = !options.temporary.empty();
  const std::filesystem::path temp = named ? options.temporary : unique_temp_path(path);
  const int fd = create_exclusively(temp, named);
  if (fd < 0) return system_failure(errno);
  // Set after creation so that the process's umask does not narrow what the caller asked for.
  Status done;
  if (options.mode != 0600 && ::fchmod(fd, static_cast<mode_t>(options.mode)) != 0) done = system_failure(errno);
  // The rename must never put a file in place whose bytes are not on the disk yet.
  if (done) done = options.synced ? write_all_synced(fd, content) : write_all(fd, content);
  if (::close(fd) != 0 && done) done = system_failure(errno);
  const bool wanted = done && still_wanted();
  if (wanted && ::rename(temp.c_str(), path.c_str()) != 0) done = system_failure(errno);
  if (!done || !wanted) ::unlink(temp.c_str());
  if (!done) return fail(done.error());
  return wanted;
}

Status replace_file(const std::filesystem::path& path, std::string_view content, const ReplaceOptions& options) {
  auto replaced = replace_file_if(path, content, [] { return true; }, options);
  if (!replaced) return fail(replaced.error());
  return {};
}

std::size_t remove_stale_temporary_files(const std::filesystem::path& folder) {
  return remove_files_named(folder, [](const std::string& name) {
    const std::optional<std::string_view> process = temp_name_process(name);
    return process && process_gone(*process);
  });
}

Status write_file_atomically(const std::filesystem::path& path, std::string_view content, unsigned mode) {
  Status replaced = replace_file(path, content, {.mode = mode});
  if (!replaced) return fail(fmt::format("Couldn't write {}: {}.", path.string(), replaced.error()));
  return {};
}

}  // namespace tirnel::runtime
