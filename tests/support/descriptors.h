#pragma once
// A process's open descriptors: how many it holds, and a process at its limit of them.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <iterator>
#include <string>

namespace tirnel::testing {

// The descriptors process `pid` holds open now; 0 when they cannot be listed.
inline std::size_t open_descriptors(pid_t pid) {
  std::error_code error;
  std::filesystem::directory_iterator entries("/proc/" + std::to_string(pid) + "/fd", error);
  if (error) return 0;
  return static_cast<std::size_t>(std::distance(entries, std::filesystem::directory_iterator()));
}

// Whether a test may take every descriptor: the undefined-behaviour checker, built here with the
// address checker, opens a pipe to look at an object's type, and fails the test where it can't.
constexpr bool descriptors_can_be_taken() {
#if __has_feature(address_sanitizer)
  return false;
#else
  return true;
#endif
}

// While it lives, this process may open no descriptor beyond those it holds, as one that has
// reached its limit of open files: each open, pipe or socket fails with "Too many open files".
// Not for a test whose other threads open files meanwhile.
class DescriptorsTaken {
 public:
  DescriptorsTaken() {
    ::getrlimit(RLIMIT_NOFILE, &before_);
    // A new descriptor takes the lowest number free: the limit at that number refuses it.
    const int lowest_free = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(lowest_free);
    rlimit lowered = before_;
    lowered.rlim_cur = static_cast<rlim_t>(lowest_free);
    ::setrlimit(RLIMIT_NOFILE, &lowered);
  }
  ~DescriptorsTaken() { ::setrlimit(RLIMIT_NOFILE, &before_); }
  DescriptorsTaken(const DescriptorsTaken&) = delete;
  DescriptorsTaken& operator=(const DescriptorsTaken&) = delete;

 private:
  rlimit before_{};
};

}  // namespace tirnel::testing
