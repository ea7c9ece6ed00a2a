#include "runtime/quit_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "runtime/log.h"

namespace tirnel::runtime {
namespace {

constexpr char signalled = 's', ending = 'e';

std::atomic<int> signal_pipe{-1};

void write_to_pipe(int) {
  const int saved_errno = errno;
  const int pipe = signal_pipe.load();
  if (pipe >= 0) (void)!::write(pipe, &signalled, 1);
  errno = saved_errno;
}

}  // namespace

QuitSignals::QuitSignals(std::function<void()> on_signal) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    log(fmt::format("signals: no pipe for SIGTERM and SIGINT: {}", std::strerror(errno)));
    return;
  }
  read_end_ = ends[0];
  write_end_ = ends[1];
  auto watcher = spawn_thread({"tirnel-signals"}, [read_end = read_end_, on_signal = std::move(on_signal)] {
    for (;;) {
      char byte = 0;
      const ssize_t got = ::read(read_end, &byte, 1);
      if (got < 0 && errno == EINTR) continue;
      if (got != 1 || byte == ending) return;
      on_signal();
    }
  });
  if (!watcher) {
    log(fmt::format("signals: no thread for SIGTERM and SIGINT: {}", watcher.error().chain()));
    return;
  }
  watcher_ = std::move(*watcher);
  signal_pipe = write_end_;
  struct sigaction action {};
  action.sa_handler = write_to_pipe;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, &previous_term_);
  sigaction(SIGINT, &action, &previous_int_);
}

QuitSignals::~QuitSignals() {
  if (watcher_.joinable()) {
    sigaction(SIGTERM, &previous_term_, nullptr);
    sigaction(SIGINT, &previous_int_, nullptr);
    signal_pipe = -1;
    (void)!::write(write_end_, &ending, 1);
    watcher_.join();
  }
  if (read_end_ >= 0) ::close(read_end_);
  if (write_end_ >= 0) ::close(write_end_);
}

}  // namespace tirnel::runtime
