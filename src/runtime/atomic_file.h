#pragma once
// Replacing a whole file safely, the one way every store writes its files: the text goes to
// a temporary file in the same folder, created afresh (never an existing file or a link
// someone put there), is flushed to the disk, and is then renamed over the target. A write
// that stops half-way never leaves a damaged file behind: readers see the old content or the
// new, nothing in between, and a failed write removes its temporary file.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "runtime/error.h"

namespace tirnel::runtime {

struct ReplaceOptions {
  unsigned mode = 0600;  // permission bits of the new file; by default the user's alone
  // The temporary file's path, in the target's folder. Empty: a hidden name of its own,
  // unique across threads and processes. A file or link already at a given path is removed
  // (not followed) before the temporary file is created in its place.
  std::filesystem::path temporary;
  // Whether the content is on the disk before the rename. Only a copy of what is kept
  // elsewhere (an export) skips the wait: after a crash it may be found empty.
  bool synced = true;
};

// Writes `content` as the whole of the file at `path`. The folder must exist; it is not
// created. On failure the earlier file is untouched and the error is the operating system's
// description of what failed ("No space left on device").
Status replace_file(const std::filesystem::path& path, std::string_view content, const ReplaceOptions& options = {});

// The same, except that the new file takes the old one's place only when `still_wanted()`,
// asked once the new content is on the disk, says so (for a file another program may write
// meanwhile); false, and the earlier file untouched, when it does not.
Result<bool> replace_file_if(const std::filesystem::path& path, std::string_view content,
                             const std::function<bool()>& still_wanted, const ReplaceOptions& options = {});

// Removes from `folder` (not from folders within it) the temporary files of writes that were
// cut off with their process, which cannot remove them itself: the hidden names that
// replace_file gives, made by a process that no longer runs (one that runs, an instance
// still ending, may be about to rename its file). Gives how many went.
std::size_t remove_stale_temporary_files(const std::filesystem::path& folder);

// The same, with an error sentence that names the file: "Couldn't write {path}: {reason}."
Status write_file_atomically(const std::filesystem::path& path, std::string_view content, unsigned mode = 0600);

}  // namespace tirnel::runtime
