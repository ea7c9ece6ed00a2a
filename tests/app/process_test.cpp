// The built executable: the tool-server switch, one instance per user, and what a later
// launch does. Each test runs tirnel with a home and runtime folder of its own.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "peers/cloud_service.h"
#include "runtime/folder_lock.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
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
  fs::path errors() const { return runtime_dir / "stderr"; }

  // The usual environment: the test's home and runtime folder.
  std::vector<std::string> environment() const {
    return {"HOME=" + home.path().string(), "XDG_RUNTIME_DIR=" + runtime_dir.path().string(), "PATH=/usr/bin:/bin"};
  }

  pid_t start(std::vector<std::string> args) { return start_with(std::move(args), environment()); }

  // With `env` as the whole environment; standard error goes to errors().
  pid_t start_with(std::vector<std::string> args, std::vector<std::string> env) {
    args.insert(args.begin(), TIRNEL_EXECUTABLE);
    pid_t pid = fork();
    if (pid == 0) {
      int null = open("/dev/null", O_RDWR);
      dup2(null, STDIN_FILENO);
      dup2(null, STDOUT_FILENO);
      int errors_file = open(errors().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
      dup2(errors_file, STDERR_FILENO);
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

  // Whether another process holds the data folder's lock; the probe lets go of it at once.
  bool data_folder_held() const { return !tirnel::runtime::lock_folder(data_folder() / "instance.lock", {}); }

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

// No home, or one that is not an absolute path: no shared folder stands in for it.
TEST_F(Process, WithoutAHomeOfItsOwnTheStartFails) {
  const std::vector<std::string> runtime = {"XDG_RUNTIME_DIR=" + runtime_dir.path().string(), "PATH=/usr/bin:/bin"};
  for (const std::string home : {"", "HOME=relative/home", "HOME="}) {
    std::vector<std::string> env = runtime;
    if (!home.empty()) env.push_back(home);
    fs::remove(errors());
    EXPECT_EQ(finish(start_with({}, env)), 101) << home;
    EXPECT_THAT(tirnel::testing::read_file(errors()),
                HasSubstr("Failed to setup app: no data folder: neither HOME nor XDG_DATA_HOME is an absolute path"))
        << home;
  }
}

// A data folder that someone else made first, or a link to one, is not used; a link of the
// user's own to a folder of theirs is.
TEST_F(Process, ADataFolderOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
  constexpr uid_t other_user = 65534;
  TempDir elsewhere;
  const fs::path theirs = elsewhere / "theirs";
  fs::create_directories(theirs);
  ASSERT_EQ(chown(theirs.c_str(), other_user, other_user), 0);
  fs::create_directories(data_folder().parent_path());

  const std::pair<const char*, std::function<void()>> refused[] = {
      {"a folder of another user",
       [&] {
         fs::create_directory(data_folder());
         ASSERT_EQ(chown(data_folder().c_str(), other_user, other_user), 0);
       }},
      {"a link to a folder of another user", [&] { fs::create_directory_symlink(theirs, data_folder()); }},
  };
  for (const auto& [what, make] : refused) {
    fs::remove(data_folder());
    fs::remove(errors());
    make();
    EXPECT_EQ(finish(start({})), 101) << what;
    EXPECT_THAT(tirnel::testing::read_file(errors()),
                HasSubstr("Failed to setup app: the data folder " + data_folder().string() +
                          " can't be used: it belongs to another user"))
        << what;
  }
  EXPECT_TRUE(fs::is_empty(theirs)) << "nothing was written there";

  const fs::path mine = elsewhere / "mine";
  fs::create_directories(mine);
  fs::remove(data_folder());
  fs::create_directory_symlink(mine, data_folder());
  pid_t pid = start({});
  EXPECT_TRUE(started_desktop()) << "a link to a folder of the user's own";
  kill(pid, SIGTERM);
  EXPECT_EQ(finish(pid), 0);
}

// Waits until `text` is in the log `count` times; where the last one begins.
std::optional<std::size_t> logged(const fs::path& log_file, const std::string& text, int count = 1) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string log = fs::exists(log_file) ? tirnel::testing::read_file(log_file) : "";
    std::size_t at = std::string::npos;
    int found = 0;
    while (found < count && (at = log.find(text, at == std::string::npos ? 0 : at + 1)) != std::string::npos) ++found;
    if (found == count) return at;
    std::this_thread::sleep_for(5ms);
  }
  return std::nullopt;
}

// Quitting while a call to the service waits for an answer that never comes: the program
// ends within its bound, and a launch meanwhile is not taken by the program that is ending
// but waits for it to go and runs in its place.
TEST_F(Process, QuittingDoesNotWaitForAServiceThatNeverAnswers) {
  tirnel::peers::CloudService silent;
  silent.route("/", [](const tirnel::peers::CloudRequest&) {
    return tirnel::peers::ServiceAnswer{.way = tirnel::peers::ServiceAnswer::Way::silent};
  });
  std::vector<std::string> env = environment();
  env.push_back("TIRNEL_API_BASE=" + silent.base_address());
  pid_t first = start_with({}, env);
  ASSERT_TRUE(started_desktop());
  ASSERT_TRUE(silent.wait_for_requests(1)) << "the first call to the service";

  const auto quit_at = std::chrono::steady_clock::now();
  kill(first, SIGTERM);
  pid_t later = start_with({}, env);
  EXPECT_EQ(finish(first, 5s), 0) << "still waiting for the service";
  EXPECT_LT(std::chrono::steady_clock::now() - quit_at, 4s);
  EXPECT_TRUE(logged(log_file(), "started (hosted edition)", 2)) << "the launch did not run once the first had ended";
  EXPECT_FALSE(finish(later, 0ms).has_value()) << "the launch was answered by the program that was ending";
}

// A quitting instance gives up its socket while it still waits for its work, which may still
// save; a launch in that moment starts once the instance has ended, never beside it. The
// instance is held in the middle of its quit, as a slow end would keep it there.
TEST_F(Process, ALaunchWhileAnInstanceQuitsUsesTheDataFolderOnlyOnceItHasEnded) {
  // The hold has to land before the instance lets go of the folder. Its last steps are quick,
  // and the process goes on a while after them (a sanitizer's exit checks), so a hold that
  // came too late is let end and the quit is tried again with a log of its own.
  pid_t first = -1;
  for (int attempt = 0; attempt < 5 && first < 0; ++attempt) {
    fs::remove(log_file());
    pid_t pid = start({});
    ASSERT_TRUE(started_desktop());
    kill(pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (fs::exists(socket()) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    ASSERT_FALSE(fs::exists(socket())) << "the socket goes at the quit";
    kill(pid, SIGSTOP);
    if (data_folder_held()) {
      first = pid;
    } else {
      kill(pid, SIGCONT);
      ASSERT_EQ(finish(pid), 0);
    }
  }
  ASSERT_GT(first, 0) << "the instance was never held before it let go of the data folder";

  pid_t later = start({});
  EXPECT_TRUE(logged(log_file(), "waiting for the Tirnel that is still ending"));
  const std::string meanwhile = tirnel::testing::read_file(log_file());
  const std::size_t first_start = meanwhile.find("started (hosted edition)");
  EXPECT_EQ(meanwhile.find("started (hosted edition)", first_start + 1), std::string::npos) << meanwhile;
  EXPECT_FALSE(finish(later, 0ms).has_value());

  kill(first, SIGCONT);
  EXPECT_EQ(finish(first), 0);
  EXPECT_TRUE(logged(log_file(), "started (hosted edition)", 2)) << "the later launch starts once the first has ended";
  EXPECT_FALSE(finish(later, 0ms).has_value()) << "and runs on";
}

// A home shared by two PCs, or by two sessions of one: the other's instance holds the data
// folder under a socket this launch cannot reach. It runs on rather than ends, so the launch
// says so at once instead of waiting for it.
TEST_F(Process, ALaunchOnADataFolderThatAnotherSessionsInstanceHoldsEndsAtOnce) {
  pid_t first = start({});
  ASSERT_TRUE(started_desktop());
  TempDir other_session;
  fs::permissions(other_session.path(), fs::perms::owner_all, fs::perm_options::replace);
  const std::vector<std::string> env = {"HOME=" + home.path().string(), "XDG_RUNTIME_DIR=" + other_session.path().string(),
                                        "PATH=/usr/bin:/bin"};
  fs::remove(errors());
  EXPECT_EQ(finish(start_with({}, env), 5s), std::optional<int>(101)) << "it waited for an instance that is not ending";
  EXPECT_THAT(tirnel::testing::read_file(errors()),
              HasSubstr("Failed to setup app: Tirnel already runs in another session of this PC with the data folder " +
                        data_folder().string() + "."));
  EXPECT_FALSE(finish(first, 0ms).has_value()) << "the first instance runs on";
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
