#include <X11/Xlib.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform_linux/glib_handles.h"
#include "runtime/descriptor.h"

// Xlib names the X protocol's status type Status, as the program names its results.
#undef Status

#include "platform_linux/x11_connection.h"

namespace tirnel::platform_linux {
namespace {

using Deadline = std::chrono::steady_clock::time_point;

int milliseconds_left(Deadline deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits for `events` on `fd` until the deadline.
bool ready(int fd, short events, Deadline deadline) {
  pollfd wanted{fd, events, 0};
  int result = 0;
  do {
    result = poll(&wanted, 1, milliseconds_left(deadline));
  } while (result < 0 && errno == EINTR);
  return result > 0 && (wanted.revents & events) != 0;
}

// Connects a socket that does not block to `address`, waiting for the connection until the
// deadline; -1 when it cannot be made.
runtime::Descriptor connected(int family, const sockaddr* address, socklen_t length, Deadline deadline) {
  runtime::Descriptor fd(socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) return fd;
  if (connect(fd.get(), address, length) == 0) return fd;
  int error = errno;
  if (error == EINPROGRESS && ready(fd.get(), POLLOUT, deadline)) {
    socklen_t size = sizeof error;
    if (getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0) return fd;
  }
  return runtime::Descriptor(-1);
}

// The server's socket on this machine: in the abstract namespace, where Xlib looks first,
// else in the file system.
runtime::Descriptor local_socket(int display, Deadline deadline) {
  const std::string path = "/tmp/.X11-unix/X" + std::to_string(display);
  for (const bool abstract : {true, false}) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t offset = abstract ? 1 : 0;
    if (path.size() + offset >= sizeof address.sun_path) break;
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size() + (abstract ? 0 : 1));
    if (auto fd = connected(AF_UNIX, reinterpret_cast<const sockaddr*>(&address), length, deadline)) return fd;
  }
  return runtime::Descriptor(-1);
}

runtime::Descriptor tcp_socket(const std::string& host, int display, Deadline deadline) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(6000 + display).c_str(), &hints, &found) != 0) return runtime::Descriptor(-1);
  const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owned(found, freeaddrinfo);
  for (const addrinfo* each = found; each != nullptr; each = each->ai_next) {
    if (auto fd = connected(each->ai_family, each->ai_addr, each->ai_addrlen, deadline)) return fd;
  }
  return runtime::Descriptor(-1);
}

runtime::Descriptor server_socket(const std::string& display_name, Deadline deadline) {
  char* host = nullptr;
  int display = 0;
  int screen = 0;
  if (display_name.empty() || xcb_parse_display(display_name.c_str(), &host, &display, &screen) == 0) {
    return runtime::Descriptor(-1);
  }
  const std::string host_name = host != nullptr ? host : "";
  std::free(host);
  if (host_name.empty() || host_name == "unix") return local_socket(display, deadline);
  return tcp_socket(host_name, display, deadline);
}

// The connections being opened on the GTK thread, shared with the thread that waits for them,
// which may stop waiting first.
struct Opening {
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  bool abandoned = false;
  std::vector<Display*> displays;  // null where one could not be opened
};

void close_all(const std::vector<Display*>& displays) {
  for (Display* display : displays) {
    if (display != nullptr) XCloseDisplay(display);
  }
}

}  // namespace

std::string display_of_environment() {
  const char* display = std::getenv("DISPLAY");
  return display != nullptr ? display : "";
}

bool x11_server_answers(const std::string& display_name, std::chrono::milliseconds patience) {
  const Deadline deadline = std::chrono::steady_clock::now() + patience;
  const runtime::Descriptor fd = server_socket(display_name, deadline);
  if (!fd) return false;
  // The first bytes of a connection: little-endian, protocol 11.0, no authorization. Any
  // answer (a refusal for want of one included) shows that the server takes new connections.
  const unsigned char setup[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  if (send(fd.get(), setup, sizeof setup, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof setup)) return false;
  unsigned char answer = 0;
  return ready(fd.get(), POLLIN, deadline) && recv(fd.get(), &answer, 1, 0) == 1;
}

runtime::Result<std::vector<_XDisplay*>> open_x11_connections(const std::string& display_name, std::size_t count,
                                                              X11Patience patience,
                                                              const std::function<bool()>& given_up) {
  if (display_name.empty()) return runtime::fail("The X display can't be opened.");
  if (!x11_server_answers(display_name, patience.server)) {
    return runtime::fail("The X display doesn't answer new connections.");
  }
  auto opening = std::make_shared<Opening>();
  run_on_main([opening, display_name, count] {
    std::vector<Display*> displays;
    for (std::size_t i = 0; i < count; ++i) displays.push_back(XOpenDisplay(display_name.c_str()));
    {
      std::lock_guard lock(opening->mutex);
      if (!opening->abandoned) {
        opening->displays = std::move(displays);
        opening->done = true;
        opening->finished.notify_all();
        return;
      }
    }
    close_all(displays);  // outside the lock: closing waits for the server
  });
  // Looked at in slices: whoever gives up (a quit) does not know of this wait.
  constexpr std::chrono::milliseconds slice{50};
  const Deadline deadline = std::chrono::steady_clock::now() + patience.loop;
  std::unique_lock lock(opening->mutex);
  while (!opening->done) {
    if (given_up && given_up()) {
      opening->abandoned = true;
      return runtime::fail("The X display's connections weren't opened: Tirnel is quitting.");
    }
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= Deadline::duration::zero()) {
      opening->abandoned = true;
      return runtime::fail("The X display's connections weren't opened in time.");
    }
    opening->finished.wait_for(lock, std::min<Deadline::duration>(left, slice));
  }
  std::vector<Display*> displays = std::move(opening->displays);
  lock.unlock();
  for (Display* display : displays) {
    if (display == nullptr) {
      close_all(displays);
      return runtime::fail("The X display can't be opened.");
    }
  }
  return displays;
}

}  // namespace tirnel::platform_linux
