#include "runtime/folder_lock.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <optional>
#include <string>

#include "runtime/virtual_clock.h"
#include "support/temp_dir.h"

namespace tirnel::runtime {
namespace {

using namespace std::chrono_literals;

// Another process that takes the lock of `file` at once and holds it until told to end.
class OtherProcess {
 public:
  explicit OtherProcess(const std::filesystem::path& file) {
    if (pipe(ready_) != 0 || pipe(end_) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      const auto lock = lock_folder(file, 0s);
      char taken = lock ? 1 : 0;
      (void)!write(ready_[1], &taken, 1);
      char byte = 0;
      (void)!read(end_[0], &byte, 1);
      _exit(0);
    }
    char taken = 0;
    holds_ = read(ready_[0], &taken, 1) == 1 && taken == 1;
  }
  ~OtherProcess() {
    end();
    for (int fd : {ready_[0], ready_[1], end_[0], end_[1]}) close(fd);
  }

  bool holds() const { return holds_; }
  void end() {
    if (pid_ <= 0) return;
    (void)!write(end_[1], "x", 1);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  int ready_[2] = {-1, -1};
  int end_[2] = {-1, -1};
  pid_t pid_ = -1;
  bool holds_ = false;
};

class FolderLockTest : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return folder.path() / "instance.lock"; }

  // Lets the virtual clock run until `waiting` has its answer.
  Result<FolderLock> answer(std::future<Result<FolderLock>>& waiting) {
    while (waiting.wait_for(0s) != std::future_status::ready) {
      if (clock.wait_for_pending(1, 100ms)) clock.advance_to_next_due();
    }
    return waiting.get();
  }

  testing::TempDir folder;
  VirtualClock clock;
  ScopedClock installed{clock};
};

TEST_F(FolderLockTest, OneProcessAtATimeHoldsTheFolder) {
  {
    auto lock = lock_folder(file(), 10s);
    ASSERT_TRUE(lock) << lock.error();
    EXPECT_TRUE(lock_folder(file(), 0s)) << "this process holds it already";
    EXPECT_FALSE(OtherProcess(file()).holds());
  }
  EXPECT_TRUE(OtherProcess(file()).holds()) << "let go with the last lock object";
}

TEST_F(FolderLockTest, AStartWaitsForTheHolderToEnd) {
  OtherProcess ending(file());
  ASSERT_TRUE(ending.holds());
  auto waiting = std::async(std::launch::async, [&] { return lock_folder(file(), 10s); });
  for (int poll = 0; poll < 100; ++poll) {
    ASSERT_TRUE(clock.wait_for_pending(1)) << "waits while the folder is held";
    clock.advance_to_next_due();
  }
  EXPECT_NE(waiting.wait_for(0s), std::future_status::ready);
  ending.end();
  auto taken = answer(waiting);
  EXPECT_TRUE(taken) << taken.error();
}

TEST_F(FolderLockTest, AHolderThatNeverEndsIsWaitedForNoLongerThanThePatience) {
  OtherProcess stuck(file());
  ASSERT_TRUE(stuck.holds());
  const SteadyTime began = clock.steady_now();
  auto waiting = std::async(std::launch::async, [&] { return lock_folder(file(), 10s); });
  auto refused = answer(waiting);
  const Duration waited = clock.steady_now() - began;
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "held by another process");
  EXPECT_GE(waited, 10s);
  EXPECT_LT(waited, 11s);
}

// What lock_folder answers for `file` in `folder` made a read-only file system (with the
// lock file there first when `with_file`), in a child process with a mount table of its own;
// nothing when this process may not mount.
std::optional<std::string> locked_on_read_only_disk(const std::filesystem::path& folder, bool with_file) {
  int answer[2];
  if (pipe(answer) != 0) return std::nullopt;
  const pid_t child = fork();
  if (child == 0) {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", folder.c_str(), "tmpfs", 0, nullptr) != 0) {
      _exit(77);
    }
    if (with_file) std::ofstream(folder / "instance.lock") << "";
    if (mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) _exit(77);
    const auto lock = lock_folder(folder / "instance.lock", std::chrono::seconds(0));
    const std::string said = lock ? "taken" : lock.error();
    (void)!write(answer[1], said.data(), said.size());
    _exit(0);
  }
  close(answer[1]);
  std::string said;
  char buffer[256];
  for (ssize_t got; (got = read(answer[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<std::size_t>(got));
  close(answer[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return said;
}

// A data folder on a read-only disk: a lock file that is there is taken for reading; one that
// is missing is told by the disk being read-only, not by the file being missing.
TEST_F(FolderLockTest, OnAReadOnlyDiskTheFileIsTakenAsItIsOrTheDiskIsBlamed) {
  for (const auto& [with_file, expected] : {std::pair{true, "taken"}, std::pair{false, "Read-only file system"}}) {
    const auto said = locked_on_read_only_disk(folder.path(), with_file);
    if (!said) GTEST_SKIP() << "this process may not mount a file system of its own";
    EXPECT_EQ(*said, expected) << (with_file ? "with" : "without") << " a lock file";
  }
}

}  // namespace
}  // namespace tirnel::runtime
