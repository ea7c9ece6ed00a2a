// The update task's timing on the virtual clock: the first check 15 seconds after start,
// the next 6 hours after each check ends, the install at login, and a server that hangs.

#include <gtest/gtest.h>

#include "runtime/tasks.h"
#include "runtime/virtual_clock.h"
#include "update/pending.h"
#include "update/update_check.h"
#include "update_fixture.h"

namespace tirnel::update {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

class UpdateTask : public UpdateFixture {
 protected:
  void start(bool started_at_login) {
    start_update_check(*app, runtime, started_at_login, BusyFlag(std::shared_ptr<void>(), &busy));
    ASSERT_TRUE(clock.wait_for_pending(1));
  }
  // Moves the clock on and waits until the task sleeps again, when a check ran on the way.
  void advance(runtime::Duration duration) {
    clock.advance(duration);
    ASSERT_TRUE(clock.wait_for_pending(1));
  }

  // The runtime goes last: the clock's pending sleep holds a task of the runtime, which must
  // be dropped while the runtime's pools still exist.
  runtime::Runtime runtime{1, 1};
  runtime::VirtualClock clock;
  runtime::ScopedClock use_clock{clock};
};

TEST_F(UpdateTask, AFoundUpdateWaitsPendingAndLaterChecksAskNothing) {
  server.publish("0.3.0", package);
  start(false);
  advance(14s);
  EXPECT_EQ(server.hits(), 0u);
  advance(1s);
  EXPECT_EQ(logged(), Strings{"update 0.3.0 available (running 0.2.31), downloading"});
  EXPECT_EQ(update_ready(), std::vector<nlohmann::json>{"0.3.0"});
  EXPECT_EQ(pending_version(*app), "0.3.0");
  const std::size_t hits = server.hits();

  for (int pass = 0; pass < 3; ++pass) advance(6h);
  EXPECT_EQ(server.hits(), hits);
  EXPECT_EQ(update_ready().size(), 1u);
  EXPECT_EQ(logged().size(), 1u);
  EXPECT_TRUE(installer.installed().empty());
}

TEST_F(UpdateTask, OnlyTheFirstCheckAfterAStartAtLoginInstalls) {
  server.publish("0.2.31", package);
  start(true);
  advance(15s);
  EXPECT_EQ(server.hits(), 1u);

  server.publish("0.3.0", package);
  advance(6h);
  EXPECT_EQ(server.hits(peers::UpdateServer::platform_manifest), 2u);
  EXPECT_TRUE(installer.installed().empty());
  EXPECT_FALSE(app->restart_requested());
  EXPECT_EQ(pending_version(*app), "0.3.0");
}

TEST_F(UpdateTask, AtLoginTheFirstCheckInstallsAndRestarts) {
  server.publish("0.3.0", package);
  start(true);
  advance(15s);
  EXPECT_EQ(installer.installed(), Strings{package});
  EXPECT_TRUE(app->restart_requested());
  EXPECT_TRUE(update_ready().empty());
}

TEST_F(UpdateTask, AFailedCheckIsLoggedWithItsCausesAndTriedAgainSixHoursLater) {
  server.publish_wrongly_signed("0.3.0", package);
  start(false);
  advance(15s);
  EXPECT_EQ(logged(), (Strings{"update 0.3.0 available (running 0.2.31), downloading",
                               "update check failed: the package of 0.3.0 was refused: the package signature "
                               "does not match the update public key"}));
  EXPECT_EQ(pending_version(*app), std::nullopt);

  server.publish("0.3.0", package);
  advance(6h);
  EXPECT_EQ(update_ready(), std::vector<nlohmann::json>{"0.3.0"});
  EXPECT_EQ(pending_version(*app), "0.3.0");
}

TEST_F(UpdateTask, AServerThatHangsTimesOutAndTheNextCheckKeepsItsSchedule) {
  server.hang();
  start(false);
  clock.advance(15s);
  ASSERT_TRUE(server.wait_for_hang());
  advance(60s);  // the client's idle time-out, on the process clock
  const std::string base = server.endpoints()[1].substr(0, server.endpoints()[1].find("/stable"));
  EXPECT_EQ(logged(), Strings{"update check failed: no update endpoint gave a readable manifest: " + base +
                              "/stable/linux-x86_64.json: Timeout was reached: nothing arrived for 60 seconds; " +
                              base + "/stable/latest.json answered HTTP 404"});

  // The pause counts from the end of the check, 75 seconds after start.
  server.publish("0.3.0", package);
  const std::size_t hits = server.hits();
  advance(6h - 1s);
  EXPECT_EQ(server.hits(), hits);
  advance(1s);
  EXPECT_EQ(update_ready(), std::vector<nlohmann::json>{"0.3.0"});
}

}  // namespace
}  // namespace tirnel::update
