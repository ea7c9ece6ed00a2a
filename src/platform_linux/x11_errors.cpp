#include <X11/Xlib.h>

#include <map>
#include <mutex>

// Xlib names the X protocol's status type Status, as the program names its results.
#undef Status

#include "platform_linux/x11_errors.h"

namespace tirnel::platform_linux {
namespace {

std::mutex routes_mutex;
std::map<Display*, X11ErrorProc> routes;
std::once_flag installed;
XErrorHandler previous_handler = nullptr;  // written once, under the lock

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
  if (proc) {
    proc(error->error_code);
    return 0;
  }
  return previous != nullptr ? previous(display, error) : 0;
}

}  // namespace

void install_x11_error_routing() {
  std::call_once(installed, [] {
    const XErrorHandler previous = XSetErrorHandler(route_error);
    std::lock_guard lock(routes_mutex);
    previous_handler = previous;
  });
}

X11ErrorRoute::X11ErrorRoute(_XDisplay* display, X11ErrorProc on_error) : display_(display) {
  install_x11_error_routing();
  std::lock_guard lock(routes_mutex);
  routes[display] = std::move(on_error);
}

X11ErrorRoute::~X11ErrorRoute() {
  std::lock_guard lock(routes_mutex);
  routes.erase(display_);
}

}  // namespace tirnel::platform_linux
