#pragma once
// For a child process before it starts the program: a user and a mount namespace of its own, in
// which the program holds no privilege over files (not even when the tests run as root), and in
// which a file can be made to fail every read as one on a bad sector does. Nothing of it reaches
// the test's own process. Only calls that allocate nothing, as after a fork.

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace tirnel::testing {

namespace detail {

inline bool write_whole(const char* path, const char* text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const auto length = static_cast<ssize_t>(std::strlen(text));
  const bool written = ::write(fd, text, static_cast<std::size_t>(length)) == length;
  ::close(fd);
  return written;
}

}  // namespace detail

// Enters the namespaces; false where the system allows no user namespace. The process must run
// one thread, as a child after a fork does. Inside, the user is the same one outside but for
// root, who becomes an ordinary user: the program started next reads by the permission bits.
inline bool enter_own_namespaces() {
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
  char map[64];
  if (!detail::write_whole("/proc/self/setgroups", "deny")) return false;
  std::snprintf(map, sizeof map, "%u %u 1", uid == 0 ? 1u : static_cast<unsigned>(uid), static_cast<unsigned>(uid));
  if (!detail::write_whole("/proc/self/uid_map", map)) return false;
  std::snprintf(map, sizeof map, "%u %u 1", gid == 0 ? 1u : static_cast<unsigned>(gid), static_cast<unsigned>(gid));
  if (!detail::write_whole("/proc/self/gid_map", map)) return false;
  return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// Within the namespaces, puts over the regular file at `path` one whose every read fails with an
// input/output error: the memory of this process from its first address, which nothing maps.
// It stays a regular file to every look at it.
inline bool mount_failing_file(const char* path) {
  return ::mount("/proc/self/mem", path, nullptr, MS_BIND, nullptr) == 0;
}

}  // namespace tirnel::testing
