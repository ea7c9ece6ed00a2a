#pragma once
// An X display of a test's own that takes connections and does not answer them, as a server
// that is stalled (or grabbed by another client) does, until the test lets it answer: from
// then on every connection, the ones held until then included, is relayed to the session's
// own server. It listens where Xlib looks first, on a display number nobody uses.

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tirnel::testing {

class StalledDisplay {
 public:
  StalledDisplay() {
    for (int number = 7000; number < 7100 && listener_ < 0; ++number) {
      const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
      sockaddr_un address = abstract_address(path);
      if (access(path.c_str(), F_OK) != 0 &&
          bind(fd, reinterpret_cast<sockaddr*>(&address), abstract_length(path)) == 0 && listen(fd, 16) == 0) {
        listener_ = fd;
        name_ = ":" + std::to_string(number);
      } else {
        close(fd);
      }
    }
    if (const char* session = std::getenv("DISPLAY")) session_path_ = "/tmp/.X11-unix/X" + std::string(session).substr(1);
    if (listener_ >= 0) acceptor_ = std::thread([this] { accept_all(); });
  }
  ~StalledDisplay() {
    stopping_ = true;
    shutdown(listener_, SHUT_RDWR);
    if (acceptor_.joinable()) acceptor_.join();
    std::lock_guard lock(mutex_);
    for (int fd : held_) shutdown(fd, SHUT_RDWR);
    for (auto& relay : relays_) relay.join();
    for (int fd : held_) close(fd);
    close(listener_);
  }
  StalledDisplay(const StalledDisplay&) = delete;
  StalledDisplay& operator=(const StalledDisplay&) = delete;

  // ":N", empty when no number was free.
  const std::string& name() const { return name_; }
  // How many connections it has taken so far.
  std::size_t connections() {
    std::lock_guard lock(mutex_);
    return held_.size();
  }
  // From now on the session's server answers every connection, the held ones first.
  void answer() {
    std::lock_guard lock(mutex_);
    answering_ = true;
    for (int fd : held_) relay(fd);
  }

 private:
  static sockaddr_un abstract_address(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, path.data(), path.size());
    return address;
  }
  static socklen_t abstract_length(const std::string& path) {
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
  }

  void accept_all() {
    while (!stopping_) {
      const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      std::lock_guard lock(mutex_);
      held_.push_back(fd);
      if (answering_) relay(fd);
    }
  }

  // Copies each side's bytes to the other until either ends. Called with the mutex held.
  void relay(int client) {
    relays_.emplace_back([this, client] {
      const int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::strncpy(address.sun_path, session_path_.c_str(), sizeof address.sun_path - 1);
      if (connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        pollfd ends[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        char buffer[65536];
        bool open = true;
        while (open && !stopping_ && poll(ends, 2, 100) >= 0) {
          for (int side = 0; side < 2 && open; ++side) {
            if ((ends[side].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            const ssize_t got = read(ends[side].fd, buffer, sizeof buffer);
            open = got > 0 && write(ends[1 - side].fd, buffer, static_cast<std::size_t>(got)) == got;
          }
        }
      }
      close(server);
      shutdown(client, SHUT_RDWR);
    });
  }

  int listener_ = -1;
  std::string name_;
  std::string session_path_;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<int> held_;
  bool answering_ = false;
  std::vector<std::thread> relays_;
};

}  // namespace tirnel::testing
