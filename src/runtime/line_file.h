#pragma once
// Files that only grow at their end, a few whole lines at a time (the log, developer traces,
// training capture). Each append goes out in one write under the file's lock, so that lines
// from several writers never interleave, and a file whose last line was cut short (a crash
// in the middle of a write) gets a line feed first, so that the new lines stay whole (unless
// the file is opened to take its lines exactly as given).

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string_view>

#include "runtime/error.h"

namespace tirnel::runtime {

enum class Durability {
  written,  // handed to the system; a crash of the machine may lose it
  synced,   // on the disk before the append returns
};

struct LineFileOptions {
  // A file of more than this many bytes is emptied when opened.
  std::uintmax_t empty_above = std::numeric_limits<std::uintmax_t>::max();
  // Whether a last line cut short gets its line feed before the next append.
  bool mend_cut_line = true;
};

class LineFile {
 public:
  // Opens the regular file at `path` for appending, created for the user alone when missing;
  // a link in its place is refused. Error: what failed, with the system's reason as its cause.
  static Result<LineFile, Error> open(const std::filesystem::path& path, const LineFileOptions& options = {});
  LineFile(LineFile&& other) noexcept;
  LineFile& operator=(LineFile&&) = delete;
  ~LineFile();

  // Appends `lines`, each ending in a line feed. The file's lock keeps out other processes
  // and other openings of the file, and is waited for within a bound; threads that share one
  // LineFile take a lock of their own.
  Result<void, Error> append(std::string_view lines, Durability durability);

  // Closes the file now rather than when dropped. Error: the system's, as for a write.
  Result<void, Error> close();

 private:
  LineFile(int fd, std::filesystem::path path, bool mend_cut_line)
      : fd_(fd), path_(std::move(path)), mend_cut_line_(mend_cut_line) {}

  int fd_;
  std::filesystem::path path_;
  bool mend_cut_line_;
  bool lock_kept_elsewhere_ = false;  // the last append did not get the file's lock in time
};

// Creates the file's folder when missing (for the user alone), opens the file, appends
// `lines` synced and closes it. Error: as for LineFile, and a failed close.
Result<void, Error> append_lines(const std::filesystem::path& path, std::string_view lines);

}  // namespace tirnel::runtime
