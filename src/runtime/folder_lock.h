#pragma once
// One process at a time in a folder: an exclusive lock on a file in it, held while any lock
// object of this process for that file lives, and let go by the system when the process
// ends in any way.

#include <filesystem>
#include <memory>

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

// Takes the lock of `lock_file` (created when missing), waiting on the process clock while
// another process holds it, for at most `patience`; this process taking it again shares it.
// Error: the operating system's description of the failure, or "held by another process"
// once the patience ran out.
Result<FolderLock> lock_folder(const std::filesystem::path& lock_file, Duration patience);

}  // namespace tirnel::runtime
