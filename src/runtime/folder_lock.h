#pragma once
// One process at a time in a folder: an exclusive lock on a file in it, held while any lock
// object of this process for that file lives, and let go by the system when the process
// ends in any way.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "runtime/clock.h"
#include "runtime/error.h"

namespace tirnel::runtime {

class FolderLock {
 public:
  struct Held;
  explicit FolderLock(std::shared_ptr<Held> held) : held_(std::move(held)) {}

 private:
  std::shared_ptr<Held> held_;
};

// The error of a lock that another process still held when the patience ran out.
inline constexpr std::string_view held_elsewhere = "held by another process";

// Takes the lock of `lock_file` (created when missing), waiting on the process clock while
// another process holds it, for at most `patience`; this process taking it again shares it.
// Once taken, the file holds `note` (who holds it), for a process that finds it held. A file
// that can only be read (a read-only disk) is locked all the same, its note left as it is.
// Error: the operating system's description of the failure, or held_elsewhere.
Result<FolderLock> lock_folder(const std::filesystem::path& lock_file, Duration patience, std::string_view note = {});

// The note in `lock_file` (at most its first 4 KiB); empty when there is none.
std::string lock_note(const std::filesystem::path& lock_file);

}  // namespace tirnel::runtime
