/*
 * Hands an X error to the callback registered for its connection, or else to the handler that
 * route_error displaced. The routes and that earlier handler are shared between threads under
 * routes_mutex.
 */
#include <X11/Xlib.h>

#include <atomic>
#include <map>
#include <mutex>

// Xlib names the X protocol's status type Status, as the program names its results.
#undef Status

#include "platform_linux/x11_errors.h"

namespace tirnel::platform_linux {
namespace {

std::mutex routes_mutex;
std::map<Display*, X11ErrorProc> routes;
std::atomic<bool> installed{false};
XErrorHandler previous_handler = nullptr;

int route_error(Display* display, XErrorEvent* error) {
  X11ErrorProc proc;
  XErrorHandler previous = nullptr;
  {
    std::lock_guard lock(routes_mutex);
    if (auto found = routes.find(display); found != routes.end()) {
      proc = found->second;
    } else {
      previous = previous_handler;
    }
  }
  // Called on copies after the lock is gone, so a callback that drops a route doesn't deadlock on
  // routes_mutex.
  if (proc) {
    proc(error->error_code);
    return 0;
  }
  return previous != nullptr ? previous(display, error) : 0;
}

void put_routing_in_front() {
  const XErrorHandler current = XSetErrorHandler(route_error);
  std::lock_guard lock(routes_mutex);
  // With route_error already in place, storing it as its own predecessor would make an unrouted
  // error recurse without end.
  if (current != route_error) previous_handler = current;
}

}  // namespace

void install_x11_error_routing() {
  installed = true;
  put_routing_in_front();
}

X11ErrorRoute::X11ErrorRoute(_XDisplay* display, X11ErrorProc on_error) : display_(display) {
  if (!installed.exchange(true)) put_routing_in_front();
  std::lock_guard lock(routes_mutex);
  routes[display] = std::move(on_error);
}

X11ErrorRoute::~X11ErrorRoute() {
  std::lock_guard lock(routes_mutex);
  routes.erase(display_);
}

}  // namespace tirnel::platform_linux
