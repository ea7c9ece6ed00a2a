#pragma once
// An open file descriptor owned by one object and closed when it goes, so that every road out
// of what opened it, an exception's included, closes it.

#include <unistd.h>

#include <utility>

namespace tirnel::runtime {

class Descriptor {
 public:
  // Takes `fd`, which may be -1 (none), as what the call that opened it gave.
  explicit Descriptor(int fd) noexcept : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&&) = delete;

  explicit operator bool() const { return fd_ >= 0; }
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace tirnel::runtime
