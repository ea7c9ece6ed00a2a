#pragma once
// An X server of a test's own beside the session's, with a screen of the colour depth the test
// asks for (a user's 16-bit display) and openbox managing it. While it lives, DISPLAY names it,
// so that the programs the test starts (tirnel, xprop) go to it; the session's own is named
// again afterwards. Connections the test opened before keep their display.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "support/command_output.h"
#include "support/status_notifier_watcher.h"
#include "support/temp_dir.h"

namespace tirnel::testing {

class PrivateDisplay {
 public:
  explicit PrivateDisplay(int depth) {
    if (const char* own = std::getenv("DISPLAY")) session_display_ = own;
    int numbered[2];
    if (pipe(numbered) != 0) return;
    const std::string screen = "1280x800x" + std::to_string(depth);
    // Without -noreset the server starts over when the check below lets go, its last client.
    server_ = spawn({"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"}, numbered[1],
                    "xvfb.log");
    close(numbered[1]);
    name_ = read_display_number(numbered[0]);
    close(numbered[0]);
    if (name_.empty()) return;
    setenv("DISPLAY", name_.c_str(), 1);
    // On a loaded machine a window manager started as soon as the number came found no display.
    if (!pump_until([] { return command_output("xprop -root _NET_SUPPORTING_WM_CHECK 2>&1").find("_NET_SUPPORTING_WM_CHECK") != std::string::npos; },
                    std::chrono::seconds(10)))
      return;
    // A window manager that found no display after all (seen once on a loaded machine, the
    // server answering) is started again.
    window_manager_ = spawn({"openbox"}, -1, "openbox.log");
    ready_ = pump_until(
        [this] {
          if (waitpid(window_manager_, nullptr, WNOHANG) == window_manager_)
            window_manager_ = spawn({"openbox"}, -1, "openbox.log");
          return command_output("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos;
        },
        std::chrono::seconds(15));
  }
  ~PrivateDisplay() {
    stop(window_manager_);
    stop(server_);
    if (session_display_) {
      setenv("DISPLAY", session_display_->c_str(), 1);
    } else {
      unsetenv("DISPLAY");
    }
  }
  PrivateDisplay(const PrivateDisplay&) = delete;
  PrivateDisplay& operator=(const PrivateDisplay&) = delete;

  // Whether the server and its window manager are up.
  bool ready() const { return ready_; }
  // ":N", what DISPLAY names while it lives.
  const std::string& name() const { return name_; }
  // What the server and the window manager said, for the message of a test that failed.
  std::string log() const { return read_file(logs_ / "xvfb.log") + read_file(logs_ / "openbox.log"); }

 private:
  // Starts `argv` with its output in `log`, and `numbered` (when given) as its descriptor 3.
  // Everything the child uses is made before the fork: the test has threads.
  pid_t spawn(const std::vector<std::string>& argv, int numbered, const std::string& log) const {
    const std::string log_path = (logs_ / log).string();
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const pid_t pid = fork();
    if (pid != 0) return pid;
    const int out = open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    dup2(out, STDOUT_FILENO);
    dup2(out, STDERR_FILENO);
    if (numbered >= 0) dup2(numbered, 3);
    execvp(args[0], args.data());
    _exit(127);
  }

  // ":N" once the server has written its number, empty when it did not within 10 s.
  static std::string read_display_number(int from) {
    std::string number;
    pollfd wait_for{from, POLLIN, 0};
    char c = 0;
    while (poll(&wait_for, 1, 10000) > 0 && read(from, &c, 1) == 1 && c != '\n') number += c;
    return c == '\n' && !number.empty() ? ":" + number : "";
  }

  static void stop(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    for (int waited = 0; waited < 100; ++waited) {
      if (waitpid(pid, nullptr, WNOHANG) == pid) return;
      usleep(50000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }

  TempDir logs_;
  std::optional<std::string> session_display_;
  std::string name_;
  pid_t server_ = -1;
  pid_t window_manager_ = -1;
  bool ready_ = false;
};

}  // namespace tirnel::testing
