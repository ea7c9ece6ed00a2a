#include "runtime/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>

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

Result<FolderLock> lock_folder(const std::filesystem::path& lock_file, Duration patience) {
  const SteadyTime deadline = clock().steady_now() + patience;
  for (;;) {
    {
      std::lock_guard lock(held_mutex);
      HeldHere& entry = held_here()[lock_file];
      if (auto held = entry.held.lock(); held && entry.process == ::getpid()) return FolderLock(std::move(held));
      // Closed on exec, so that a program that starts itself again takes the lock anew.
      const int fd = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd < 0) return system_failure(errno);
      auto held = std::make_shared<FolderLock::Held>(fd);
      if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        entry = {::getpid(), held};
        return FolderLock(std::move(held));
      }
      if (errno != EWOULDBLOCK && errno != EINTR) return system_failure(errno);
    }
    if (clock().steady_now() >= deadline) return fail(std::string("held by another process"));
    clock().sleep_for(poll_interval);
  }
}

}  // namespace tirnel::runtime
