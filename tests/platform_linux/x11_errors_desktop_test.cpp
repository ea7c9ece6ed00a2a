// The process's one X error handler: each connection's errors reach what it registered, and
// errors on connections nobody registered reach the handler that was there before (a
// toolkit's, here the test's), however often routes come and go. A route made on another
// thread leaves the handler alone, so that a toolkit's error trap, which puts its own handler
// in front and the one before back, neither loses nor undoes anything.

#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <vector>

#include "platform_linux/x11_errors.h"
#include "platform_linux/x11_window_manager.h"

// Last: the X11 headers define names (Status, None) that other headers use.
#include <X11/Xlib.h>

namespace tirnel::platform_linux {
namespace {

int errors_before = 0;  // what the handler installed before ours saw

int count_error(Display*, XErrorEvent*) {
  ++errors_before;
  return 0;
}

int errors_in_trap = 0;
int trap_error(Display*, XErrorEvent*) {
  ++errors_in_trap;
  return 0;
}

// Asks for a window that does not exist: BadWindow, reported asynchronously.
void provoke_error(Display* display) {
  XWindowAttributes attributes{};
  (void)XGetWindowAttributes(display, 0x1fffffff, &attributes);
  XSync(display, False);
}

class X11Errors : public ::testing::Test {
 protected:
  // A toolkit's handler, and the routing put in front of it, as the GTK thread does at start.
  X11Errors() {
    errors_before = 0;
    XSetErrorHandler(count_error);
    install_x11_error_routing();
  }
  ~X11Errors() override { XCloseDisplay(unrouted_); }

  Display* unrouted_ = XOpenDisplay(nullptr);
};

TEST_F(X11Errors, EachConnectionsErrorsReachItsOwnRoute) {
  Display* first = XOpenDisplay(nullptr);
  Display* second = XOpenDisplay(nullptr);
  std::vector<unsigned char> first_errors, second_errors;
  {
    X11ErrorRoute route_first(first, [&](unsigned char code) { first_errors.push_back(code); });
    X11ErrorRoute route_second(second, [&](unsigned char code) { second_errors.push_back(code); });
    provoke_error(first);
    provoke_error(second);
    provoke_error(second);
    provoke_error(unrouted_);
  }
  EXPECT_EQ(first_errors, std::vector<unsigned char>{BadWindow});
  EXPECT_EQ(second_errors, (std::vector<unsigned char>{BadWindow, BadWindow}));
  EXPECT_EQ(errors_before, 1);
  provoke_error(first);  // its route is gone
  EXPECT_EQ(errors_before, 2);
  XCloseDisplay(second);
  XCloseDisplay(first);
}

TEST_F(X11Errors, WindowManagersThatComeAndGoLeaveOtherConnectionsErrorsToTheHandlerBefore) {
  { X11WindowManager gone; }
  X11WindowManager windows;
  EXPECT_EQ(windows.window_title(0x1fffffff), "") << "an error on its own connection means gone";
  provoke_error(unrouted_);
  EXPECT_EQ(errors_before, 1);
}

TEST_F(X11Errors, ARouteMadeOnAnotherThreadDuringAToolkitsTrapLeavesTheTrapAlone) {
  Display* display = XOpenDisplay(nullptr);
  std::vector<unsigned char> errors;
  std::optional<X11ErrorRoute> route;
  const XErrorHandler outside = XSetErrorHandler(trap_error);  // the toolkit's trap begins
  std::thread([&] { route.emplace(display, [&](unsigned char code) { errors.push_back(code); }); }).join();
  EXPECT_EQ(XSetErrorHandler(outside), trap_error) << "the handler was swapped under the trap";  // it ends
  provoke_error(display);
  provoke_error(unrouted_);
  EXPECT_EQ(errors, std::vector<unsigned char>{BadWindow});
  EXPECT_EQ(errors_before, 1);
  EXPECT_EQ(errors_in_trap, 0);
  route.reset();
  XCloseDisplay(display);
}

}  // namespace
}  // namespace tirnel::platform_linux
