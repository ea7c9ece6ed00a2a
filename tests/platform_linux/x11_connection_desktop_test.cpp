// The input hooks' connections to an X server that takes a new connection and does not
// answer it (a stalled one, or one that this very process has grabbed, as GDK does on the GTK
// thread): the hooks give up within their patience with a sentence, Xlib's lock of the whole
// process stays free meanwhile (GTK's thread needs it to swap the error handler, inside its
// grabs too), and a later try succeeds once the server answers. The connections themselves
// are opened by the thread that runs the default main context.

#include <gtest/gtest.h>
#include <glib.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "platform_linux/x11_connection.h"
#include "platform_linux/xinput_hooks.h"
#include "support/eventually.h"
#include "support/stalled_display.h"

// Last: the X11 headers define names (Status, None) that other headers use.
#include <X11/Xlib.h>

namespace tirnel::platform_linux {
namespace {

using namespace std::chrono_literals;

constexpr X11Patience short_patience{300ms, 5000ms};

// Whether another thread gets through a call that takes Xlib's process-wide lock in time.
// Left behind when it does not, so that the test can go on.
bool xlib_lock_free() {
  auto through = std::make_shared<std::promise<void>>();
  auto done = through->get_future();
  std::thread([through] {
    XSetErrorHandler(XSetErrorHandler(nullptr));
    through->set_value();
  }).detach();
  return done.wait_for(2s) == std::future_status::ready;
}

TEST(X11Connection, TheServersFirstAnswerIsAwaitedOnlyAsLongAsThePatience) {
  testing::StalledDisplay stalled;
  ASSERT_FALSE(stalled.name().empty());
  struct Case {
    std::string display;
    bool answers;
  } cases[] = {
      {display_of_environment(), true},
      {stalled.name(), false},
      {":7199", false},  // nobody listens
      {"no display", false},
      {"", false},
  };
  for (const auto& c : cases) {
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(x11_server_answers(c.display, 300ms), c.answers) << c.display;
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s) << c.display;
  }
}

TEST(X11Connection, HooksOnAStalledServerGiveUpInTimeWithoutHoldingXlibAndConnectOnceItAnswers) {
  testing::StalledDisplay stalled;
  ASSERT_FALSE(stalled.name().empty());
  XInputHooks hooks(stalled.name(), short_patience);
  auto installed = std::async(std::launch::async, [&] { return hooks.install_keyboard([](const auto&) { return false; }); });
  ASSERT_TRUE(testing::eventually([&] { return stalled.connections() > 0; }, 5s));
  const bool lock_free = xlib_lock_free();
  const bool gave_up = installed.wait_for(5s) == std::future_status::ready;
  // Whatever still waits is let through, so that the test can end.
  if (!gave_up) stalled.answer();
  EXPECT_TRUE(lock_free) << "a thread waits on Xlib's lock while the hooks wait for the server";
  ASSERT_TRUE(gave_up) << "the hooks still wait for the server";
  const auto failed = installed.get();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "The X display doesn't answer new connections.");

  stalled.answer();
  const auto again = hooks.install_keyboard([](const auto&) { return false; });
  EXPECT_TRUE(again) << (again ? "" : again.error());
  EXPECT_NE(hooks.key_window(), 0u);
  hooks.remove_hooks();
}

// GDK grabs the server on the GTK thread and, inside the grab, swaps the error handler, which
// takes Xlib's lock: hooks that started then held that lock while waiting for the grabbed
// server, and the whole program froze.
TEST(X11Connection, HooksStartingWhileThisProcessGrabsTheServerLeaveXlibFreeAndConnectAfterTheGrab) {
  Display* grabbing = XOpenDisplay(nullptr);
  ASSERT_NE(grabbing, nullptr);
  XGrabServer(grabbing);
  XSync(grabbing, False);
  XInputHooks hooks(display_of_environment(), short_patience);
  auto installed = std::async(std::launch::async, [&] { return hooks.install_keyboard([](const auto&) { return false; }); });
  // Asked again and again while the hooks try, as GDK's error traps would.
  bool lock_free = true;
  for (int look = 0; look < 10 && lock_free; ++look) lock_free = xlib_lock_free();
  const bool gave_up = installed.wait_for(5s) == std::future_status::ready;
  XUngrabServer(grabbing);
  XSync(grabbing, False);
  EXPECT_TRUE(lock_free) << "a thread waits on Xlib's lock while the hooks wait for the grabbed server";
  ASSERT_TRUE(gave_up) << "the hooks still wait for the grabbed server";
  const auto failed = installed.get();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "The X display doesn't answer new connections.");

  const auto again = hooks.install_keyboard([](const auto&) { return false; });
  EXPECT_TRUE(again) << (again ? "" : again.error());
  hooks.remove_hooks();
  XCloseDisplay(grabbing);
}

TEST(X11Connection, ConnectionsAreOpenedByTheThreadThatRunsTheDefaultContext) {
  const std::string display = display_of_environment();
  // This thread holds the default context and runs nothing of it for now: the opening waits.
  ASSERT_TRUE(g_main_context_acquire(nullptr));
  auto waiting = std::async(std::launch::async, [&] { return open_x11_connections(display, 2, {1000ms, 300ms}); });
  ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
  const auto late = waiting.get();
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error(), "The X display's connections weren't opened in time.");
  // The late opening runs now and closes what it opened.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  auto opened = std::async(std::launch::async, [&] {
    auto result = open_x11_connections(display, 2, {1000ms, 5000ms});
    g_main_loop_quit(loop);
    return result;
  });
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  g_main_context_release(nullptr);
  auto connections = opened.get();
  ASSERT_TRUE(connections) << connections.error();
  ASSERT_EQ(connections->size(), 2u);
  for (Display* connection : *connections) {
    EXPECT_NE(connection, nullptr);
    XCloseDisplay(connection);
  }
}

// A quit while the hooks wait for the GTK thread, whose loop may already have ended, ends the
// wait at once: the hook thread is joined by the quit.
TEST(X11Connection, AQuitEndsTheHooksWaitForTheGtkThread) {
  ASSERT_TRUE(g_main_context_acquire(nullptr));
  XInputHooks hooks(display_of_environment(), {1000ms, 20000ms});
  auto installed = std::async(std::launch::async, [&] { return hooks.install_keyboard([](const auto&) { return false; }); });
  EXPECT_EQ(installed.wait_for(300ms), std::future_status::timeout) << "the opening did not wait for this thread";
  const auto quit_at = std::chrono::steady_clock::now();
  hooks.quit();
  ASSERT_EQ(installed.wait_for(10s), std::future_status::ready);
  EXPECT_LT(std::chrono::steady_clock::now() - quit_at, 2s);
  const auto failed = installed.get();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "The X display's connections weren't opened: Tirnel is quitting.");
  // The abandoned opening runs now and closes what it opened.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  g_main_context_release(nullptr);
}

}  // namespace
}  // namespace tirnel::platform_linux
