#include "shell/instance_guard.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "runtime/clock.h"

namespace tirnel::shell {
namespace {

using runtime::Error;
using runtime::fail;

// A launch message is one JSON line; anything longer is not a command line.
constexpr std::size_t max_message = 1 << 20;
constexpr int reply_timeout_ms = 5000;
constexpr std::chrono::seconds launch_deadline{5};
// How long a later launch waits for an instance that is starting or ending, asking again at
// each pause; a start takes a second or two, an end at most its quit's two seconds.
constexpr std::chrono::seconds busy_patience{10};
constexpr std::chrono::milliseconds busy_pause{50};
// More connections than this at once are not launches; the oldest makes room.
constexpr std::size_t max_launches_in_flight = 8;

Error system_error(std::string what) { return Error(std::move(what), Error(std::strerror(errno))); }

runtime::Result<sockaddr_un, Error> address_of(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.native().size() >= sizeof(address.sun_path)) {
    return fail(Error(fmt::format("socket path too long: {}", path.string())));
  }
  std::memcpy(address.sun_path, path.c_str(), path.native().size() + 1);
  return address;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Reads up to the first line feed, waiting at most `timeout_ms` for each piece.
std::optional<std::string> read_line(int fd, int timeout_ms) {
  std::string line;
  char buffer[4096];
  while (line.size() <= max_message) {
    pollfd ready{fd, POLLIN, 0};
    int polled = poll(&ready, 1, timeout_ms);
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return std::nullopt;
    ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;
    line.append(buffer, static_cast<std::size_t>(got));
    std::size_t end = line.find('\n');
    if (end != std::string::npos) return line.substr(0, end);
  }
  return std::nullopt;
}

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

// Connects to a running instance; -1 with errno set when none listens.
int connect_to(const sockaddr_un& address) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    int saved = errno;
    close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

const char* answer_line(LaunchAnswer answer) {
  switch (answer) {
    case LaunchAnswer::taken: return "ok\n";
    case LaunchAnswer::starting: return "starting\n";
    case LaunchAnswer::ending: return "ending\n";
  }
  return "";
}

runtime::Result<LaunchAnswer> hand_over(int fd, const std::vector<std::string>& args, const std::string& working_folder) {
  Fd connection{fd};
  nlohmann::json message = {{"args", args}, {"cwd", working_folder}};
  if (!write_all(fd, message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n")) {
    return fail(std::string("the running instance did not take the launch"));
  }
  std::optional<std::string> reply = read_line(fd, reply_timeout_ms);
  for (LaunchAnswer answer : {LaunchAnswer::taken, LaunchAnswer::starting, LaunchAnswer::ending}) {
    if (reply && *reply + "\n" == answer_line(answer)) return answer;
  }
  return fail(std::string("the running instance did not answer the launch"));
}

// Binds a listening socket at `path` that only this user may connect to; `bind_error`
// tells a lost race (EADDRINUSE) from other failures.
runtime::Result<int, Error> listen_at(const sockaddr_un& address, int& bind_error) {
  bind_error = 0;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(system_error("cannot create the instance socket"));
  mode_t previous = umask(0177);
  int bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  int saved = errno;
  umask(previous);
  if (bound != 0) {
    close(fd);
    bind_error = saved;
    return fail(Error(fmt::format("cannot bind {}", address.sun_path), Error(std::strerror(saved))));
  }
  if (chmod(address.sun_path, 0600) != 0 || listen(fd, 8) != 0) {
    Error error = system_error(fmt::format("cannot listen on {}", address.sun_path));
    close(fd);
    return fail(std::move(error));
  }
  return fd;
}

// A socket left behind by an instance that ended without removing it; only this user's
// own sockets are removed.
void remove_stale(const std::filesystem::path& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) && info.st_uid == getuid()) unlink(path.c_str());
}

}  // namespace

struct InstanceListener::WakePipe {
  int fds[2] = {-1, -1};
  ~WakePipe() {
    for (int fd : fds) {
      if (fd >= 0) close(fd);
    }
  }
  void poke() {
    char byte = 0;
    (void)!write(fds[1], &byte, 1);  // a full pipe wakes the reader already
  }
  void drain() {
    char bytes[64];
    while (read(fds[0], bytes, sizeof bytes) > 0) {
    }
  }
};

namespace {

// A connection whose launch message is still arriving.
struct Reading {
  int fd;
  runtime::SteadyTime deadline;
  runtime::TimerId timer;
  std::string received;
};

void finish(Reading& reading) {
  runtime::clock().cancel(reading.timer);
  close(reading.fd);
}

struct Launch {
  std::vector<std::string> args;
  std::string working_folder;
};

std::optional<Launch> parse_launch(std::string_view line) {
  nlohmann::json message = nlohmann::json::parse(line, nullptr, false);
  if (!message.is_object() || !message.contains("args") || !message["args"].is_array() || !message.contains("cwd") ||
      !message["cwd"].is_string()) {
    return std::nullopt;
  }
  Launch launch;
  for (const auto& arg : message["args"]) {
    if (!arg.is_string()) return std::nullopt;
    launch.args.push_back(arg.get<std::string>());
  }
  launch.working_folder = message["cwd"].get<std::string>();
  return launch;
}

enum class Progress { more, line, ended };

// Takes what arrived on a readable connection.
Progress read_some(Reading& reading) {
  char buffer[4096];
  ssize_t got = recv(reading.fd, buffer, sizeof buffer, MSG_DONTWAIT);
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) return Progress::more;
  if (got <= 0) return Progress::ended;
  reading.received.append(buffer, static_cast<std::size_t>(got));
  const std::size_t end = reading.received.find('\n');
  if (end != std::string::npos) {
    reading.received.resize(end);
    return Progress::line;
  }
  return reading.received.size() > max_message ? Progress::ended : Progress::more;
}

}  // namespace

InstanceListener::InstanceListener(int socket, std::filesystem::path path) : socket_(socket), path_(std::move(path)) {}

InstanceListener::~InstanceListener() {
  // The name goes first: a launch that found it still there but no one listening would take
  // the place, and the unlink would then remove that launch's socket.
  unlink(path_.c_str());
  stopping_ = true;
  if (wake_) wake_->poke();
  if (thread_) thread_->join();
  close(socket_);
}

runtime::Status InstanceListener::start(LaunchHandler handler) {
  auto wake = std::make_shared<WakePipe>();
  if (pipe2(wake->fds, O_CLOEXEC | O_NONBLOCK) != 0) return fail(system_error("cannot create a pipe").chain());
  wake_ = std::move(wake);
  auto spawned = runtime::spawn_thread({"tirnel-instance"}, [this, handler = std::move(handler)] { serve(handler); });
  if (!spawned) return fail(spawned.error().chain());
  thread_.emplace(std::move(spawned.value()));
  return {};
}

void InstanceListener::serve(const LaunchHandler& handler) {
  std::vector<Reading> readings;  // oldest first
  while (!stopping_) {
    std::vector<pollfd> ready = {{socket_, POLLIN, 0}, {wake_->fds[0], POLLIN, 0}};
    for (const Reading& reading : readings) ready.push_back({reading.fd, POLLIN, 0});
    if (poll(ready.data(), ready.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (ready[1].revents != 0) wake_->drain();

    // Backwards, so that taking one out leaves the earlier ones where poll saw them.
    for (std::size_t i = readings.size(); i-- > 0;) {
      if (ready[i + 2].revents == 0) continue;
      Reading& reading = readings[i];
      const Progress progress = read_some(reading);
      if (progress == Progress::more) continue;
      if (progress == Progress::line) {
        if (std::optional<Launch> launch = parse_launch(reading.received)) {
          // Answered once the launch was taken, so that the later process may end.
          write_all(reading.fd, answer_line(handler(std::move(launch->args), std::move(launch->working_folder))));
        }
      }
      finish(reading);
      readings.erase(readings.begin() + static_cast<std::ptrdiff_t>(i));
    }

    const runtime::SteadyTime now = runtime::clock().steady_now();
    std::erase_if(readings, [now](Reading& reading) {
      if (reading.deadline > now) return false;
      finish(reading);
      return true;
    });

    if ((ready[0].revents & POLLIN) == 0) continue;
    int connection = accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    // The socket file is private already; the peer's identity is checked too, so that a
    // launch of another user can never steer this instance.
    ucred peer{};
    socklen_t size = sizeof peer;
    if (getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != getuid()) {
      close(connection);
      continue;
    }
    if (readings.size() == max_launches_in_flight) {
      finish(readings.front());
      readings.erase(readings.begin());
    }
    runtime::TimerId timer = runtime::clock().schedule_after(launch_deadline, [wake = wake_] { wake->poke(); });
    readings.push_back({connection, now + launch_deadline, timer, {}});
  }
  for (Reading& reading : readings) finish(reading);
}

runtime::Result<InstanceClaim, Error> claim_instance(const std::filesystem::path& socket_path,
                                                     const std::vector<std::string>& args,
                                                     const std::string& working_folder) {
  auto address = address_of(socket_path);
  if (!address) return fail(address.take_error());
  const runtime::SteadyTime give_up = runtime::clock().steady_now() + busy_patience;
  // A launch that loses the race to bind tries once more and finds the winner listening.
  for (int lost_races = 0;;) {
    int fd = connect_to(*address);
    if (fd >= 0) {
      auto answer = hand_over(fd, args, working_folder);
      if (!answer) return fail(Error(answer.error()));
      if (*answer == LaunchAnswer::taken) return InstanceClaim{};
      if (runtime::clock().steady_now() >= give_up) {
        return fail(Error(*answer == LaunchAnswer::starting ? "the running instance is still starting"
                                                             : "the running instance is still ending"));
      }
      runtime::clock().sleep_for(busy_pause);
      continue;
    }
    if (errno == ECONNREFUSED) remove_stale(socket_path);
    int bind_error = 0;
    auto listening = listen_at(*address, bind_error);
    if (listening) return InstanceClaim{std::make_unique<InstanceListener>(*listening, socket_path)};
    if (bind_error != EADDRINUSE || ++lost_races == 2) return fail(listening.take_error());
  }
}

}  // namespace tirnel::shell
