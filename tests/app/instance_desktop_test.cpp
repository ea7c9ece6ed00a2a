// The built tirnel on a desktop whose data folder another session's tirnel holds: the start
// says so in a message box, a later launch meanwhile is not handed to that unfinished start,
// and the request to end that a logout sends closes the box and ends the program.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "runtime/files.h"
#include "support/status_notifier_watcher.h"
#include "support/temp_dir.h"
#include "support/tirnel_process.h"

namespace tirnel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Child processes run in real time; these bounds only stop a broken run from hanging.
constexpr auto box_patience = 20s;

// The exit code once `pid` has ended within `wait`; nothing while it runs on.
std::optional<int> exit_code_within(pid_t pid, std::chrono::milliseconds wait) {
  int status = 0;
  if (!pump_until([&] { return waitpid(pid, &status, WNOHANG) == pid; }, wait)) return std::nullopt;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class HeldDataFolder : public ::testing::Test {
 protected:
  HeldDataFolder() {
    fs::permissions(runtime_.path(), fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directories(where_.data_folder());
    // The lock of a tirnel in another session of this PC: its note names this PC and a socket
    // that this session's launches cannot reach.
    holder_ = ::open((where_.data_folder() / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    const std::string note = std::string(host) + "\n/run/user/other-session/app.tirnel.desktop.sock\n";
    EXPECT_EQ(::flock(holder_, LOCK_EX | LOCK_NB), 0);
    EXPECT_TRUE(runtime::write_all(holder_, note));
  }
  ~HeldDataFolder() override {
    for (pid_t pid : {first_, later_}) stop_tirnel(pid);
    ::close(holder_);
  }

  pid_t launch() { return launch_tirnel(TIRNEL_EXECUTABLE, where_); }

  TempDir home_;
  TempDir runtime_;
  TirnelHome where_{home_.path(), runtime_.path()};
  int holder_ = -1;
  pid_t first_ = -1;
  pid_t later_ = -1;
};

TEST_F(HeldDataFolder, ALaunchDuringTheBoxWaitsAndAQuitSignalEndsTheBox) {
  first_ = launch();
  ASSERT_TRUE(pump_until([&] { return shows_dialog(first_); }, box_patience)) << "no message box; " << report_on(first_, where_);

  // Taken while the first program shows its box, this launch is neither handed to that
  // unfinished start nor told that nobody answered: it waits.
  later_ = launch();
  ASSERT_EQ(kill(first_, SIGTERM), 0);
  EXPECT_EQ(exit_code_within(first_, box_patience), std::optional<int>(0)) << "the request to end left the box open";
  first_ = -1;

  // With the first program gone, the waiting launch runs as this session's program, and finds
  // the data folder held just the same.
  EXPECT_TRUE(pump_until([&] { return shows_dialog(later_); }, box_patience))
      << "the launch did not run on; " << report_on(later_, where_);
  EXPECT_EQ(windows_of(later_).count("main"), 0u) << "a main window over a start that did not finish";
  ASSERT_EQ(kill(later_, SIGTERM), 0);
  EXPECT_EQ(exit_code_within(later_, box_patience), std::optional<int>(0));
  later_ = -1;
}

}  // namespace
}  // namespace tirnel::testing
