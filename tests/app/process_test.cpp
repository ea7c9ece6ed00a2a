// The built executable: the tool-server switch, one instance per user, and what a later
// launch does. Each test runs tirnel with a home and runtime folder of its own.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tirnel::testing::TempDir;

// Child processes run in real time; these bounds only stop a broken run from hanging.
constexpr auto patience = 10s;

class Process : public ::testing::Test {
 protected:
  Process() { fs::permissions(runtime_dir.path(), fs::perms::owner_all, fs::perm_options::replace); }
  ~Process() override {
    for (pid_t pid : running) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }

  fs::path data_folder() const { return home / ".local/share/app.tirnel.desktop"; }
  fs::path log_file() const { return data_folder() / "tirnel.log"; }
  fs::path socket() const { return runtime_dir / "app.tirnel.desktop.sock"; }

  pid_t start(std::vector<std::string> args) {
    args.insert(args.begin(), TIRNEL_EXECUTABLE);
    std::vector<std::string> env = {"HOME=" + home.path().string(),
                                    "XDG_RUNTIME_DIR=" + runtime_dir.path().string(), "PATH=/usr/bin:/bin"};
    pid_t pid = fork();
    if (pid == 0) {
      int null = open("/dev/null", O_RDWR);
      dup2(null, STDIN_FILENO);
      dup2(null, STDOUT_FILENO);
      std::vector<char*> argv, envp;
      for (auto& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      for (auto& entry : env) envp.push_back(entry.data());
      envp.push_back(nullptr);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    running.push_back(pid);
    return pid;
  }

  // The exit code, or nothing while it still runs after `wait`.
  std::optional<int> finish(pid_t pid, std::chrono::milliseconds wait = patience) {
    auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        std::erase(running, pid);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
      std::this_thread::sleep_for(5ms);
    }
  }

  // Waits until the desktop application has run its setup step.
  bool started_desktop() {
    auto deadline = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < deadline) {
      if (fs::exists(socket()) &&
          tirnel::testing::read_file(log_file()).find("started (hosted edition)") != std::string::npos) {
        return true;
      }
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

  TempDir home;
  TempDir runtime_dir;
  std::vector<pid_t> running;
};

TEST_F(Process, TheExactSwitchRunsTheToolServerAlone) {
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {"--mcp"}, {"--background", "--mcp"}, {"--mcp", "--data", "/nowhere"}}) {
    pid_t pid = start(args);
    EXPECT_EQ(finish(pid), 0) << args.front();
    EXPECT_FALSE(fs::exists(log_file())) << "no log in tool-server mode";
    EXPECT_FALSE(fs::exists(socket())) << "no instance guard in tool-server mode";
  }
}

TEST_F(Process, LookAlikesOfTheSwitchStartTheDesktopApplication) {
  for (std::string look_alike : {"--MCP", "-mcp", "--mcp=1"}) {
    pid_t pid = start({look_alike});
    EXPECT_TRUE(started_desktop()) << look_alike;
    EXPECT_FALSE(finish(pid, 0ms).has_value()) << look_alike << " keeps running";
    kill(pid, SIGTERM);
    finish(pid);
    fs::remove(log_file());
  }
}

TEST_F(Process, TermAndInterruptEndTheProgramAsItsQuitDoes) {
  for (int signal : {SIGTERM, SIGINT}) {
    pid_t pid = start({});
    ASSERT_TRUE(started_desktop()) << signal;
    kill(pid, signal);
    EXPECT_EQ(finish(pid), 0) << signal;
    EXPECT_FALSE(fs::exists(socket())) << signal << ": the instance socket goes with the program";
    fs::remove(log_file());
  }
}

TEST_F(Process, ALaterLaunchHandsOverAndEnds) {
  pid_t first = start({});
  ASSERT_TRUE(started_desktop());

  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{{}, {"--background"}, {"some", "args"}}) {
    EXPECT_EQ(finish(start(args)), 0);
  }
  EXPECT_FALSE(finish(first, 0ms).has_value()) << "the first instance runs on";

  // The tool server does not consult the guard, so it runs beside the application.
  EXPECT_EQ(finish(start({"--mcp"})), 0);
  EXPECT_FALSE(finish(first, 0ms).has_value());
}

TEST_F(Process, ALaunchAfterAnInstanceWasKilledTakesItsPlace) {
  pid_t first = start({});
  ASSERT_TRUE(started_desktop());
  kill(first, SIGKILL);
  finish(first);
  ASSERT_TRUE(fs::exists(socket())) << "a killed instance leaves its socket behind";
  fs::remove(log_file());

  pid_t second = start({});
  EXPECT_TRUE(started_desktop());
  EXPECT_FALSE(finish(second, 0ms).has_value());
}

}  // namespace
