#pragma once
// An X client of a test's own that plays a program on the clipboard: a connection with a window
// of its own, whose events a thread of its own hands to `handle`, with `between` after each
// round of them (at least every 5 ms). Declare it after what its callbacks use, so that it stops
// first. Include after everything else: the X11 headers define names (Status, None) that other
// headers use.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>
#include <utility>

namespace tirnel::testing {

// Tells the program that asked for `request` that its answer is in `property` (none: refused).
inline void answer_request(Display* display, const XSelectionRequestEvent& request, Atom property) {
  XEvent reply{};
  reply.xselection.type = SelectionNotify;
  reply.xselection.requestor = request.requestor;
  reply.xselection.selection = request.selection;
  reply.xselection.target = request.target;
  reply.xselection.property = property;
  reply.xselection.time = request.time;
  XSendEvent(display, request.requestor, False, 0, &reply);
}

// Answers a request for a selection this connection owns with `text`, under every text target;
// a request for any other target is refused.
inline void serve_text(Display* display, const XSelectionRequestEvent& request, const std::string& text) {
  const auto atom = [display](const char* name) { return XInternAtom(display, name, False); };
  const Atom property = request.property != 0 ? request.property : request.target;
  if (request.target == atom("TARGETS")) {
    const Atom targets[] = {atom("TARGETS"), atom("UTF8_STRING"), XA_STRING, atom("text/plain;charset=utf-8")};
    XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(targets), 4);
  } else if (request.target == atom("UTF8_STRING") || request.target == XA_STRING ||
             request.target == atom("text/plain;charset=utf-8")) {
    XChangeProperty(display, request.requestor, property, request.target, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  } else {
    return answer_request(display, request, 0);
  }
  answer_request(display, request, property);
}

class XSelectionClient {
 public:
  XSelectionClient() {
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr || pipe(stop_) != 0) return;
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
  }
  ~XSelectionClient() {
    if (thread_.joinable()) {
      (void)!write(stop_[1], "x", 1);
      thread_.join();
    }
    if (display_ != nullptr) XCloseDisplay(display_);
    for (int end : stop_)
      if (end >= 0) close(end);
  }
  XSelectionClient(const XSelectionClient&) = delete;
  XSelectionClient& operator=(const XSelectionClient&) = delete;

  // Whether the window owns `selection` now, after asking for it.
  bool take(Atom selection) {
    XSetSelectionOwner(display_, selection, window_, CurrentTime);
    const bool owned = XGetSelectionOwner(display_, selection) == window_;
    XFlush(display_);
    return owned;
  }

  void start(std::function<void(const XEvent&)> handle, std::function<void()> between) {
    if (window_ == 0) return;
    thread_ = std::thread([this, handle = std::move(handle), between = std::move(between)] {
      for (;;) {
        while (XPending(display_) > 0) {
          XEvent event;
          XNextEvent(display_, &event);
          handle(event);
        }
        between();
        XFlush(display_);
        pollfd watched[] = {{ConnectionNumber(display_), POLLIN, 0}, {stop_[0], POLLIN, 0}};
        (void)poll(watched, 2, 5);
        if (watched[1].revents != 0) return;
      }
    });
  }

  Display* display() const { return display_; }
  Window window() const { return window_; }
  Atom atom(const char* name) const { return XInternAtom(display_, name, False); }

  // Tells the requestor that its answer is in `property`, or that there is none (0).
  void answer(const XSelectionRequestEvent& request, Atom property) const { answer_request(display_, request, property); }

 private:
  Display* display_ = nullptr;
  Window window_ = 0;
  int stop_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace tirnel::testing
