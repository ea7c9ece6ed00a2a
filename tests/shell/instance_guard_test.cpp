// The one-instance guard over a real Unix socket.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>

#include <poll.h>

#include "runtime/virtual_clock.h"
#include "shell/instance_guard.h"
#include "support/temp_dir.h"

namespace tirnel::shell {
namespace {

struct Launches {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<std::pair<std::vector<std::string>, std::string>> seen;

  LaunchHandler handler() {
    return [this](std::vector<std::string> args, std::string folder) {
      std::lock_guard lock(mutex);
      seen.emplace_back(std::move(args), std::move(folder));
      arrived.notify_all();
      return LaunchAnswer::taken;
    };
  }
};

// The first instance at `socket`, taking launches with `handler`; null when it could not.
std::unique_ptr<InstanceListener> first_instance(const std::filesystem::path& socket, LaunchHandler handler) {
  auto first = claim_instance(socket, {"/bin/tirnel"}, "/");
  if (!first || !first->listener || !first->listener->start(std::move(handler))) return nullptr;
  return std::move(first->listener);
}

TEST(InstanceGuard, ALaterLaunchHandsItsArgumentsToTheFirst) {
  testing::TempDir dir;
  const auto socket = dir / "app.sock";
  auto first = claim_instance(socket, {"/bin/tirnel"}, "/first");
  ASSERT_TRUE(first) << first.error().chain();
  ASSERT_NE(first->listener, nullptr);
  Launches launches;
  ASSERT_TRUE(first->listener->start(launches.handler()));

  struct stat info {};
  ASSERT_EQ(stat(socket.c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0600u) << "only this user may hand over a launch";

  const std::vector<std::string> args = {"/bin/tirnel", "--task", "write \"x\"\n", "ünïcode", ""};
  auto second = claim_instance(socket, args, "/some/folder");
  ASSERT_TRUE(second) << second.error().chain();
  EXPECT_EQ(second->listener, nullptr);

  std::unique_lock lock(launches.mutex);
  // The handover is answered only once the message was taken, so it is here already.
  ASSERT_EQ(launches.seen.size(), 1u);
  EXPECT_EQ(launches.seen[0].first, args);
  EXPECT_EQ(launches.seen[0].second, "/some/folder");
}

TEST(InstanceGuard, ASocketLeftByAnEndedInstanceIsTakenOver) {
  testing::TempDir dir;
  const auto socket = dir / "app.sock";
  {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(fd);  // nobody listens, the file stays
  }
  auto claim = claim_instance(socket, {"/bin/tirnel"}, "/");
  ASSERT_TRUE(claim) << claim.error().chain();
  EXPECT_NE(claim->listener, nullptr);
}

int connect_to(const std::filesystem::path& socket) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, socket.c_str());
  EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  return fd;
}

// Whether the guard closed the connection, waiting a little real time for it; a
// connection still open has nothing to read.
bool closed_by_guard(int fd, int wait_ms) {
  pollfd ready{fd, POLLIN, 0};
  if (poll(&ready, 1, wait_ms) != 1) return false;
  char byte;
  return recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
}

TEST(InstanceGuard, IdleConnectionsDoNotKeepALaunchOut) {
  testing::TempDir dir;
  const auto socket = dir / "app.sock";
  auto first = claim_instance(socket, {"/bin/tirnel"}, "/");
  ASSERT_TRUE(first);
  Launches launches;
  ASSERT_TRUE(first->listener->start(launches.handler()));

  std::vector<int> idle;
  for (int i = 0; i < 10; ++i) idle.push_back(connect_to(socket));
  ASSERT_EQ(write(idle[5], "{\"args\"", 8), 8);  // one that has begun and goes quiet

  auto second = claim_instance(socket, {"/bin/tirnel", "x"}, "/");
  ASSERT_TRUE(second) << second.error().chain();
  {
    std::lock_guard lock(launches.mutex);
    ASSERT_EQ(launches.seen.size(), 1u);
  }
  // Eight are read at once: the oldest three made room for the two later ones and the launch.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(closed_by_guard(idle[i], i < 3 ? 1000 : 0), i < 3) << i;
  for (int fd : idle) close(fd);
}

TEST(InstanceGuard, AConnectionIsClosedFiveSecondsAfterItCameHoweverItSends) {
  runtime::VirtualClock clock;
  runtime::ScopedClock use_clock(clock);
  testing::TempDir dir;
  const auto socket = dir / "app.sock";
  Launches launches;
  auto first = first_instance(socket, launches.handler());
  ASSERT_NE(first, nullptr);

  int slow = connect_to(socket);
  ASSERT_TRUE(clock.wait_for_pending(1));  // its deadline is set
  for (const char* piece : {"{", "\"", "a"}) {
    ASSERT_EQ(write(slow, piece, 1), 1);
    clock.advance(std::chrono::milliseconds(1600));
    EXPECT_FALSE(closed_by_guard(slow, 0));
  }
  clock.advance(std::chrono::milliseconds(200));
  EXPECT_TRUE(closed_by_guard(slow, 2000));
  close(slow);
  std::lock_guard lock(launches.mutex);
  EXPECT_TRUE(launches.seen.empty());
}

TEST(InstanceGuard, GarbageOnTheSocketIsIgnoredAndTheGuardKeepsServing) {
  testing::TempDir dir;
  const auto socket = dir / "app.sock";
  auto first = claim_instance(socket, {"/bin/tirnel"}, "/");
  ASSERT_TRUE(first);
  Launches launches;
  ASSERT_TRUE(first->listener->start(launches.handler()));

  for (std::string garbage : {"not json\n", "{\"args\":[1,2],\"cwd\":\"/\"}\n", "{\"args\":\"x\"}\n", "[]\n"}) {
    int fd = connect_to(socket);
    ASSERT_EQ(write(fd, garbage.data(), garbage.size()), static_cast<ssize_t>(garbage.size()));
    char reply[8];
    EXPECT_EQ(read(fd, reply, sizeof reply), 0) << garbage;  // closed without an answer
    close(fd);
  }
  auto second = claim_instance(socket, {"/bin/tirnel", "x"}, "/");
  ASSERT_TRUE(second);
  std::lock_guard lock(launches.mutex);
  ASSERT_EQ(launches.seen.size(), 1u);
  EXPECT_EQ(launches.seen[0].first, (std::vector<std::string>{"/bin/tirnel", "x"}));
}

// An instance whose start has not finished takes the launch once it has; one that is ending
// lets it wait until it is gone, and then the launch runs as the instance itself.
TEST(InstanceGuard, ALaterLaunchWaitsOutAnInstanceThatIsStartingOrEnding) {
  for (LaunchAnswer busy : {LaunchAnswer::starting, LaunchAnswer::ending}) {
    testing::TempDir dir;
    const auto socket = dir / "app.sock";
    std::atomic<int> asked = 0;
    std::atomic<bool> set_up = false;
    auto first = first_instance(socket, [&](std::vector<std::string>, std::string) {
      ++asked;
      return set_up ? LaunchAnswer::taken : busy;
    });
    ASSERT_NE(first, nullptr);
    auto later = std::async(std::launch::async, [&] { return claim_instance(socket, {"/bin/tirnel", "later"}, "/"); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (asked < 3 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GE(asked, 3) << "the later launch did not ask again";
    if (busy == LaunchAnswer::starting) {
      set_up = true;
    } else {
      first.reset();
    }
    auto claim = later.get();
    ASSERT_TRUE(claim) << claim.error().chain();
    EXPECT_EQ(claim->listener != nullptr, busy == LaunchAnswer::ending)
        << "a launch taken by the instance once it had started, or running as the instance once the other had gone";
  }
}

// An instance that stays in its start (a message box that nobody answers) is waited for ten
// seconds, and the launch then says why it ends.
TEST(InstanceGuard, ALaterLaunchGivesUpOnAStartThatDoesNotFinish) {
  runtime::VirtualClock clock;
  runtime::ScopedClock use_clock(clock);
  testing::TempDir dir;
  const auto socket = dir / "app.sock";
  auto first = first_instance(socket, [](std::vector<std::string>, std::string) { return LaunchAnswer::starting; });
  ASSERT_NE(first, nullptr);
  auto later = std::async(std::launch::async, [&] { return claim_instance(socket, {"/bin/tirnel"}, "/"); });
  // Each pause between two asks is a sleeper of 50 ms; moved on one at a time.
  const auto pausing = [&] {
    for (auto delay : clock.pending_delays()) {
      if (delay == std::chrono::milliseconds(50)) return true;
    }
    return false;
  };
  int pauses = 0;
  const auto real_limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (later.wait_for(std::chrono::seconds(0)) != std::future_status::ready && std::chrono::steady_clock::now() < real_limit) {
    if (!pausing()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    clock.advance(std::chrono::milliseconds(50));
    ++pauses;
  }
  auto claim = later.get();
  ASSERT_FALSE(claim);
  EXPECT_EQ(claim.error().chain(), "the running instance is still starting");
  EXPECT_EQ(pauses, 200) << "ten seconds of pauses";
}

TEST(InstanceGuard, TheSocketIsRemovedWhenTheInstanceEnds) {
  testing::TempDir dir;
  const auto socket = dir / "app.sock";
  {
    auto first = claim_instance(socket, {"/bin/tirnel"}, "/");
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->listener->start([](std::vector<std::string>, std::string) { return LaunchAnswer::taken; }));
  }
  EXPECT_FALSE(std::filesystem::exists(socket));
}

}  // namespace
}  // namespace tirnel::shell
