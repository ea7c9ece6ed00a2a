// The window manager's contract against the X11 backend, with windows of this test program
// managed by the session's window manager.

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "platform_linux/x11_window_manager.h"
#include "support/window_manager_contract.h"

// Last: the X11 headers define names (Status, None) that other headers use.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace tirnel::platform_linux {
namespace {

using namespace std::chrono_literals;

// A program with windows of its own on a connection of its own: it answers the window
// manager's close requests by destroying the window, as programs do.
class X11Desktop final : public testing::ContractDesktop {
 public:
  X11Desktop() : display_(XOpenDisplay(nullptr)) {
    delete_window_ = XInternAtom(display_, "WM_DELETE_WINDOW", False);
    events_ = std::thread([this] { answer_close_requests(); });
  }
  ~X11Desktop() override {
    stopping_ = true;
    events_.join();
    for (Window window : alive_) XDestroyWindow(display_, window);
    XCloseDisplay(display_);
  }

  platform::WindowManager& windows() override { return windows_; }

  platform::WindowId open(const std::string& class_name, const std::string& title, bool panel) override {
    Window window = 0;
    {
      std::lock_guard lock(mutex_);
      window = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 100, 100, 400, 300, 0, 0, 0xffffff);
      std::string name = class_name;
      XClassHint hint{name.data(), name.data()};
      XSetClassHint(display_, window, &hint);
      XChangeProperty(display_, window, XInternAtom(display_, "_NET_WM_NAME", False),
                      XInternAtom(display_, "UTF8_STRING", False), 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
      XSetWMProtocols(display_, window, &delete_window_, 1);
      if (panel) {
        const Atom dock = XInternAtom(display_, "_NET_WM_WINDOW_TYPE_DOCK", False);
        XChangeProperty(display_, window, XInternAtom(display_, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&dock), 1);
      }
      XMapWindow(display_, window);
      XSync(display_, False);
      alive_.insert(window);
    }
    (void)eventually([&] { return viewable(window); });
    if (!panel) {
      // As a pager asks, so that no focus-stealing rule holds it back.
      (void)windows_.activate(window);
      (void)eventually([&] { return windows_.foreground_window() == window; });
    }
    return window;
  }

  void destroy(platform::WindowId window) override {
    std::lock_guard lock(mutex_);
    XDestroyWindow(display_, window);
    alive_.erase(window);
    XSync(display_, False);
  }

  std::uint32_t process() override { return static_cast<std::uint32_t>(getpid()); }

  bool eventually(const std::function<bool()>& condition) override {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }

 private:
  bool viewable(Window window) {
    std::lock_guard lock(mutex_);
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display_, window, &attributes) && attributes.map_state == IsViewable;
  }

  void answer_close_requests() {
    while (!stopping_) {
      {
        std::lock_guard lock(mutex_);
        while (XPending(display_) > 0) {
          XEvent event;
          XNextEvent(display_, &event);
          if (event.type == ClientMessage && static_cast<Atom>(event.xclient.data.l[0]) == delete_window_) {
            XDestroyWindow(display_, event.xclient.window);
            alive_.erase(event.xclient.window);
            XFlush(display_);
          }
        }
      }
      pollfd ready{ConnectionNumber(display_), POLLIN, 0};
      (void)poll(&ready, 1, 10);
    }
  }

  X11WindowManager windows_;
  std::mutex mutex_;  // the connection is used from the test's thread and the event thread
  Display* display_;
  Atom delete_window_ = 0;
  std::set<Window> alive_;
  std::atomic<bool> stopping_{false};
  std::thread events_;
};

using testing::WindowManagerContract;

INSTANTIATE_TEST_SUITE_P(X11, WindowManagerContract,
                         ::testing::Values(testing::ContractBackend{
                             "X11", [] { return std::make_unique<X11Desktop>(); }}),
                         testing::backend_name);

}  // namespace
}  // namespace tirnel::platform_linux
