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
  if (proc) {
    proc(error->error_code);
    return 0;
  }
  return previous != nullptr ? previous(display, error) : 0;
}

}  // namespace

X11ErrorRoute::X11ErrorRoute(_XDisplay* display, X11ErrorProc on_error) : display_(display) {
  std::lock_guard lock(routes_mutex);
  routes[display] = std::move(on_error);
  // Installed once; put back in front should a toolkit have set its own since, which then
  // keeps the errors of its connections.
  const XErrorHandler current = XSetErrorHandler(route_error);
  if (current != route_error) previous_handler = current;
}

X11ErrorRoute::~X11ErrorRoute() {
  std::lock_guard lock(routes_mutex);
  routes.erase(display_);
}

}  // namespace tirnel::platform_linux
