#include "runtime/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>

#include "runtime/descriptor.h"
#include "runtime/files.h"

namespace tirnel::runtime {

struct FolderLock::Held {
  explicit Held(int descriptor) : fd(descriptor) {}
  ~Held() { ::close(fd); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  int fd;
};

namespace {

constexpr auto poll_interval = std::chrono::milliseconds(20);

// The locks this process holds, by file: a lock belongs to the process, not to the object.
// A child made by fork inherits the entries but none of the locks.
struct HeldHere {
  pid_t process = 0;
  std::weak_ptr<FolderLock::Held> held;
};
std::mutex held_mutex;
std::map<std::filesystem::path, HeldHere>& held_here() {
  static auto* const held = new std::map<std::filesystem::path, HeldHere>;
  return *held;
}

}  // namespace

Result<FolderLock> lock_folder(const std::filesystem::path& lock_file, Duration patience, std::string_view note) {
  const SteadyTime deadline = clock().steady_now() + patience;
  for (;;) {
    {
      std::lock_guard lock(held_mutex);
      HeldHere& entry = held_here()[lock_file];
      if (auto held = entry.held.lock(); held && entry.process == ::getpid()) return FolderLock(std::move(held));
      // Closed on exec, so that a program that starts itself again takes the lock anew.
      int fd = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
      const bool writable = fd >= 0;
      if (fd < 0 && (errno == EROFS || errno == EACCES)) {
        // A file that is not there to be read is told by why it could not be made.
        const int cause = errno;
        fd = ::open(lock_file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) return system_failure(cause);
      }
      if (fd < 0) return system_failure(errno);
      auto held = std::make_shared<FolderLock::Held>(fd);
      if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        if (writable && ::ftruncate(fd, 0) == 0) (void)write_all(fd, note);
        entry = {::getpid(), held};
        return FolderLock(std::move(held));
      }
      if (errno != EWOULDBLOCK && errno != EINTR) return system_failure(errno);
    }
    if (clock().steady_now() >= deadline) return fail(std::string(held_elsewhere));
    clock().sleep_for(poll_interval);
  }
}

std::string lock_note(const std::filesystem::path& lock_file) {
  constexpr std::size_t longest_note = 4096;
  const Descriptor fd(::open(lock_file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return {};
  std::string note(longest_note, '\0');
  const ssize_t got = ::pread(fd.get(), note.data(), note.size(), 0);
  note.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return note;
}

}  // namespace tirnel::runtime
