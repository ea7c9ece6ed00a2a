#pragma once
// Whole-file reading and complete, synced writing: the file primitives every store uses.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "runtime/error.h"

namespace tirnel::runtime {

// Why a whole file was not read: the sentence, and whether it failed for the moment rather
// than for what the file is. A file that is missing, is no regular file, is larger than its
// bound or may not be read by this user fails for what it is; a read that met no descriptor or
// memory to spare, an input/output error or any other failure of the system passes, and a later
// try may read the same file whole, so that a caller must not take it for a damaged one.
// Among those, a shortage is the process's own (no descriptor or memory to spare): every other
// read meets it too for now, where an input/output error befalls that one file.
struct ReadFailure {
  std::string sentence;
  bool passing = false;
  bool shortage = false;
};

// Why a read failed with the system's `error`, told as read_file tells it: for readers of other
// things than a whole file (a folder's listing).
ReadFailure read_failure(int error);

// The whole content of a regular file, or why not: the operating system's description of the
// failure. Anything but a regular file (a folder, a pipe) is refused without opening it,
// so that a pipe put in a file's place never blocks the reader. A file of more than
// `max_size` bytes is refused with a sentence saying so (the caller reports it, once, as it
// sees fit): each kind of stored file has its own sane bound, so that no file can take all
// the memory. Memory that cannot hold the file is a passing failure, not an exception; the
// file is closed on every road out.
Result<std::string, ReadFailure> read_file(const std::filesystem::path& path, std::size_t max_size);
// The same into `content`, reusing its buffer, which keeps at least `spare` bytes after the
// content (for readers that may look past the end).
Result<void, ReadFailure> read_file_into(const std::filesystem::path& path, std::string& content, std::size_t spare,
                                         std::size_t max_size);

// Creates `folder` and any missing parents, each readable by the user only (folders that
// exist are left as they are). Error: the operating system's description of the failure.
Status create_private_folders(const std::filesystem::path& folder);

// Whether `folder` is this user's own: a folder they own, or a link of theirs to one. A folder
// that does not exist passes. Error: why not, as a phrase ("it belongs to another user").
Status check_own_folder(const std::filesystem::path& folder);

// Where a write of `path` should land: the file that a link at `path` leads to when that is
// a regular file of this user's own (a settings file kept among their dotfiles), so that the
// write goes through the link; otherwise `path` itself, and a write there replaces the link.
std::filesystem::path own_link_target(const std::filesystem::path& path);

// Removes each regular file right in `folder` whose name `chosen` picks; links and folders
// stay. Gives how many went; a folder that cannot be listed has none.
std::size_t remove_files_named(const std::filesystem::path& folder, const std::function<bool(const std::string&)>& chosen);

// A file written from its start in pieces, for content too large to hold whole (a download):
// created or emptied when opened, flushed to the disk when finished, and closed (kept as far
// as written) when dropped unfinished.
class FileWriter {
 public:
  FileWriter() = default;
  ~FileWriter();
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  // Creates the file at `path` with permission bits `mode`, or empties the one there.
  Status create(const std::filesystem::path& path, unsigned mode);
  Status write(std::string_view piece);
  // Waits until the content is on the disk, then closes the file, so that a file renamed
  // into place afterwards is whole even after a crash.
  Status finish();

 private:
  int fd_ = -1;
};

// Writes all of `content` to `fd`; error: the operating system's description of the failure.
Status write_all(int fd, std::string_view content);
// The same, and waits until it is on the disk.
Status write_all_synced(int fd, std::string_view content);

}  // namespace tirnel::runtime
