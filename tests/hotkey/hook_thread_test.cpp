// The hook thread's body on the fake hooks: what it logs and tells the window, and the
// 30-second check that puts the hooks back only while nothing is held, no hands-free
// dictation and no capture runs.

#include <gtest/gtest.h>

#include <thread>

#include "hotkey/default_bindings.h"
#include "hotkey/hook_thread.h"
#include "hotkey/hotkeys.h"
#include "platform_fake/fake_input_hooks.h"
#include "runtime/virtual_clock.h"
#include "support/control_channel.h"
#include "support/process_log.h"

namespace tirnel::hotkey {
namespace {

using std::chrono::seconds;

class HookThread : public ::testing::Test {
 protected:
  HookThread() { replace_state(default_bindings()); }
  ~HookThread() override {
    hooks_.quit();
    thread_.join();
  }

  void start() {
    thread_ = std::thread(hook_thread);
    ASSERT_TRUE(clock_.wait_for_pending(1));
  }
  // One timer period; answers the keyboard hook's installs after it.
  int after_check(int run) {
    clock_.advance(seconds(30));
    EXPECT_TRUE(hooks_.wait_for_timer_runs(run));
    return hooks_.keyboard_installs();
  }

  testing::LogWatch log_;
  runtime::VirtualClock clock_;
  runtime::ScopedClock use_clock_{clock_};
  platform_fake::FakeInputHooks hooks_;
  platform::ScopedInputHooks use_hooks_{hooks_};
  std::thread thread_;
};

// The sentences the window was sent since the last look.
std::vector<std::string> told() {
  std::vector<std::string> sentences;
  for (const auto& event : testing::drain()) {
    if (const auto* failed = std::get_if<event::HooksFailed>(&event)) sentences.push_back(failed->sentence);
  }
  return sentences;
}

TEST_F(HookThread, AFailedInstallIsLoggedToldAndRetriedAtTheNextCheck) {
  (void)told();
  hooks_.fail_installs(1);
  start();
  EXPECT_EQ(told(), std::vector<std::string>{"The shortcuts don't work for now: The hook could not be installed. "
                                             "They are tried again every 30 seconds."});
  EXPECT_TRUE(hooks_.priority_raised());
  EXPECT_FALSE(hooks_.hooked());
  EXPECT_EQ(after_check(1), 1);
  EXPECT_TRUE(hooks_.hooked());
  const std::string lines = log_.new_lines();
  EXPECT_NE(lines.find("UTC  hook: keyboard FAILED / mouse installed\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find("UTC  hook: keyboard error The hook could not be installed.\n"), std::string::npos) << lines;
}

TEST_F(HookThread, TheCheckPutsTheHooksBackOnlyWhenNothingIsHeld) {
  start();
  EXPECT_EQ(hooks_.keyboard_installs(), 1);
  EXPECT_EQ(after_check(1), 2);

  (void)hooks_.key(162, true);
  EXPECT_EQ(after_check(2), 2);
  // Released unseen: the check itself drops the key and may put the hooks back.
  hooks_.set_key_down(162, false);
  EXPECT_EQ(after_check(3), 3);

  for (std::uint32_t code : {162u, 32u, 91u}) (void)hooks_.key(code, true);  // hands-free
  for (std::uint32_t code : {162u, 32u, 91u}) (void)hooks_.key(code, false);
  EXPECT_EQ(after_check(4), 3);
  set_idle();
  EXPECT_EQ(after_check(5), 4);

  start_capture();
  EXPECT_EQ(after_check(6), 4);
  stop_capture();

  hooks_.fail_installs(1);
  EXPECT_EQ(after_check(7), 4);
  EXPECT_NE(log_.new_lines().find("UTC  hook: putting the hooks back FAILED\n"), std::string::npos);
}

// Without a display every check fails: the log says so once, and again only after a check
// that put the hooks back.
TEST_F(HookThread, ALastingFailureToPutTheHooksBackIsLoggedOnce) {
  start();
  const auto failures_logged = [&] {
    const std::string lines = log_.new_lines();
    std::size_t count = 0;
    for (std::size_t at = lines.find("hook: putting the hooks back FAILED"); at != std::string::npos;
         at = lines.find("hook: putting the hooks back FAILED", at + 1)) {
      ++count;
    }
    return count;
  };
  (void)told();
  hooks_.fail_installs(1'000);
  for (int run = 1; run <= 4; ++run) after_check(run);
  EXPECT_EQ(failures_logged(), 1u);
  EXPECT_EQ(told().size(), 1u) << "the window is told once too";
  hooks_.fail_installs(0);
  after_check(5);
  hooks_.fail_installs(2);
  after_check(6);
  EXPECT_EQ(failures_logged(), 2u) << "a failure after the hooks were back";
}

TEST_F(HookThread, QuittingTheLoopEndsTheThreadAndRemovesTheHooks) {
  start();
  hooks_.quit();
  thread_.join();
  EXPECT_FALSE(hooks_.hooked());
  EXPECT_NE(log_.new_lines().find("UTC  hook: stopped\n"), std::string::npos);
  thread_ = std::thread([] {});
}

}  // namespace
}  // namespace tirnel::hotkey
