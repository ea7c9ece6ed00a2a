#pragma once
// What a read of a kept file means: a file in which a store keeps what the user made (their
// settings, reminders, counts, notes, what a sync remembers). One decision for every store, so
// that none takes a read that failed for the moment for a damaged file or for a first start and
// writes over what the user kept; and the one way to set an unusable file aside.

#include <filesystem>
#include <optional>
#include <string>

#include "runtime/error.h"

namespace tirnel::runtime {

enum class KeptState {
  // Read whole.
  present,
  // Nothing at all at the path (not even a dangling link): the store starts empty, as at a
  // first start, and its first write makes the file.
  absent,
  // The file itself can't be used, and a later try meets the same: larger than the store's
  // bound, no regular file (a folder, a pipe, a dangling link), not readable by this user.
  // The store may set it aside (set_aside) and go on without it.
  unusable,
  // The read failed for the moment: no descriptor or memory to spare, an input/output error or
  // any other failure of the system. Neither damage nor absence: the store changes nothing,
  // sets nothing aside and writes nothing over the file; a later try may read it whole.
  failed_for_now,
};

struct KeptRead {
  KeptState state = KeptState::absent;
  // When unusable or failed for now: why, as the system says it ("Too many open files"), or
  // the sentence of a file too large ("… is too large to read (more than … bytes).").
  std::string why;
  // When failed for now: the process itself ran short (no descriptor or memory to spare), so
  // that every other read meets the same for now, where an input/output error befell this file.
  bool shortage = false;
};

struct KeptFile : KeptRead {
  std::string content;  // when present: the whole file
};

// Reads the kept file at `path`, of at most `max_size` bytes. A file a link leads to is read;
// a pipe is refused without being opened.
KeptFile read_kept_file(const std::filesystem::path& path, std::size_t max_size);

// The same into `content`, reusing its buffer, which keeps at least `spare` bytes after the
// content (for readers that may look past the end); `content` is meaningful only when present.
KeptRead read_kept_file_into(const std::filesystem::path& path, std::string& content, std::size_t spare,
                             std::size_t max_size);

// Where set_aside keeps `file` by default: "<its name>.bad" beside it ("reminders.json.bad").
std::filesystem::path set_aside_name(const std::filesystem::path& file);

// Sets aside the unusable or unparsable `file`, so that the store's next write, which replaces
// it, loses none of its bytes: under `kept` (by default set_aside_name(file)) a second link to
// it, or a copy where no link can be made (another file system; at most `max_size` bytes); a
// folder, which no write could replace, is moved there instead. An earlier set-aside copy is
// never replaced: when `kept` holds other bytes, the first free of "<kept>.2" … "<kept>.10"
// takes them. Gives the name the bytes were kept under now; nothing when a copy set aside
// earlier holds them already (the same file found again), so that a caller tells it once.
// Error: why they could not be kept, as a phrase; the file is then as it was.
Result<std::optional<std::filesystem::path>> set_aside(const std::filesystem::path& file, std::size_t max_size,
                                                       const std::filesystem::path& kept = {});

}  // namespace tirnel::runtime
