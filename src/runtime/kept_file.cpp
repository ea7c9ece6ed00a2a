#include "runtime/kept_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "runtime/atomic_file.h"
#include "runtime/files.h"

namespace tirnel::runtime {
namespace {

namespace fs = std::filesystem;

// How many set-aside copies of one file are kept at most: each is a damage of its own, which
// nothing repairs by itself.
constexpr int most_copies = 10;

std::string system_sentence(int error) { return std::generic_category().message(error); }

fs::path copy_name(const fs::path& kept, int number) {
  if (number == 1) return kept;
  fs::path name = kept;
  name += "." + std::to_string(number);
  return name;
}

// Whether `copy` holds the bytes of `file` (whose lstat is `file_info`): a second link to it,
// or a copy of the same content.
bool holds_same_bytes(const struct stat& file_info, const fs::path& file, const fs::path& copy, std::size_t max_size) {
  struct stat copy_info {};
  if (::lstat(copy.c_str(), &copy_info) != 0) return false;
  if (copy_info.st_dev == file_info.st_dev && copy_info.st_ino == file_info.st_ino) return true;
  if (!S_ISREG(copy_info.st_mode) || !S_ISREG(file_info.st_mode) || copy_info.st_size != file_info.st_size) {
    return false;
  }
  auto bytes = read_file(file, max_size);
  auto copied = read_file(copy, max_size);
  return bytes && copied && *bytes == *copied;
}

// Moves `from` to `to` unless something is there already (errno EEXIST).
bool move_unless_taken(const fs::path& from, const fs::path& to) {
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

// What one try to keep the bytes under a free name gave.
enum class Kept { there, taken };

// A copy of the bytes of `file` at `kept`, whole or not at all, never over a file there.
Result<Kept> copy_unless_taken(const fs::path& file, const fs::path& kept, std::size_t max_size,
                               const std::string& unlinked) {
  auto bytes = read_file(file, max_size);
  if (!bytes) return fail(fmt::format("{}; nor copied: {}", unlinked, bytes.error().sentence));
  fs::path partial = kept;
  partial += ".part";
  if (Status written = replace_file(partial, *bytes); !written) {
    return fail(fmt::format("{}; nor copied: {}", unlinked, written.error()));
  }
  if (move_unless_taken(partial, kept)) return Kept::there;
  const int error = errno;
  ::unlink(partial.c_str());
  if (error == EEXIST) return Kept::taken;
  return fail(fmt::format("{}; nor copied: {}", unlinked, system_sentence(error)));
}

// Keeps the bytes of `file` at the free name `kept`; taken when another set-aside got there first.
Result<Kept> keep_at(const fs::path& file, bool folder, const fs::path& kept, std::size_t max_size) {
  if (folder) {
    if (move_unless_taken(file, kept)) return Kept::there;
    if (errno == EEXIST) return Kept::taken;
    return fail(system_sentence(errno));
  }
  if (::link(file.c_str(), kept.c_str()) == 0) return Kept::there;
  if (errno == EEXIST) return Kept::taken;
  return copy_unless_taken(file, kept, max_size, system_sentence(errno));
}

}  // namespace

KeptRead read_kept_file_into(const fs::path& path, std::string& content, std::size_t spare, std::size_t max_size) {
  auto read = read_file_into(path, content, spare, max_size);
  if (read) return {KeptState::present, {}};
  ReadFailure failure = read.take_error();
  if (failure.passing) return {KeptState::failed_for_now, std::move(failure.sentence), failure.shortage};
  // Something at the path, though the read found nothing (a dangling link), is unusable too.
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0) return {KeptState::unusable, std::move(failure.sentence)};
  const int error = errno;
  if (error == ENOENT || error == ENOTDIR) return {KeptState::absent, {}};
  // A path that leads nowhere, or a folder on it this user may not search, is the same at the next try.
  if (error == EACCES || error == ELOOP || error == ENAMETOOLONG) return {KeptState::unusable, std::move(failure.sentence)};
  return {KeptState::failed_for_now, system_sentence(error), read_failure(error).shortage};
}

KeptFile read_kept_file(const fs::path& path, std::size_t max_size) {
  KeptFile file;
  static_cast<KeptRead&>(file) = read_kept_file_into(path, file.content, 0, max_size);
  if (file.state != KeptState::present) file.content.clear();
  return file;
}

fs::path set_aside_name(const fs::path& file) {
  fs::path kept = file;
  kept += ".bad";
  return kept;
}

Result<std::optional<fs::path>> set_aside(const fs::path& file, std::size_t max_size, const fs::path& kept) {
  const fs::path first = kept.empty() ? set_aside_name(file) : kept;
  struct stat info {};
  if (::lstat(file.c_str(), &info) != 0) return fail(system_sentence(errno));
  const bool folder = S_ISDIR(info.st_mode);
  for (int number = 1; number <= most_copies; ++number) {
    const fs::path copy = copy_name(first, number);
    if (holds_same_bytes(info, file, copy, max_size)) return std::optional<fs::path>();
    struct stat there {};
    if (::lstat(copy.c_str(), &there) == 0) continue;
    if (errno != ENOENT) return fail(fmt::format("{}: {}", copy.filename().string(), system_sentence(errno)));
    auto kept_now = keep_at(file, folder, copy, max_size);
    if (!kept_now) return fail(kept_now.take_error());
    if (*kept_now == Kept::there) return std::optional<fs::path>(copy);
  }
  return fail(fmt::format("{} copies set aside before are kept already ({} to {})", most_copies,
                          first.filename().string(), copy_name(first, most_copies).filename().string()));
}

}  // namespace tirnel::runtime
