#pragma once
// A clipboard manager of a test's own, standing in for the desktop's: it owns CLIPBOARD_MANAGER,
// and when a program that ends asks it to keep the clipboard (SAVE_TARGETS, as GTK does at its
// end for what it offers for storing), it fetches the clipboard's text and whether it carries the
// transient mark, answers, and once that program no longer owns the clipboard serves the text
// itself, as the clipboard's owner. On an X connection and a thread of its own. Include after
// everything else: the X11 headers define names (Status, None) that other headers use.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <unistd.h>

#include <mutex>
#include <optional>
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

class ClipboardManager {
 public:
  struct Kept {
    std::string text;
    bool marked = false;
  };

  ClipboardManager() {
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr || pipe(stop_) != 0) return;
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(display_, atom("CLIPBOARD_MANAGER"), window_, CurrentTime);
    ready_ = XGetSelectionOwner(display_, atom("CLIPBOARD_MANAGER")) == window_;
    XFlush(display_);
    thread_ = std::thread([this] { run(); });
  }
  ~ClipboardManager() {
    if (thread_.joinable()) {
      (void)!write(stop_[1], "x", 1);
      thread_.join();
    }
    if (display_ != nullptr) XCloseDisplay(display_);
    for (int end : stop_)
      if (end >= 0) close(end);
  }
  ClipboardManager(const ClipboardManager&) = delete;
  ClipboardManager& operator=(const ClipboardManager&) = delete;

  bool ready() const { return ready_; }
  // What the last program that asked had on the clipboard; none when none asked since forget().
  std::optional<Kept> kept() const {
    std::lock_guard lock(mutex_);
    return kept_;
  }
  void forget() {
    std::lock_guard lock(mutex_);
    kept_.reset();
    asked_ = 0;
  }
  // How many programs asked to keep their clipboard since forget().
  int asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
  }

 private:
  Atom atom(const char* name) { return XInternAtom(display_, name, False); }

  void run() {
    for (;;) {
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        handle(event);
      }
      take_over_when_left();
      XFlush(display_);
      pollfd watched[] = {{ConnectionNumber(display_), POLLIN, 0}, {stop_[0], POLLIN, 0}};
      (void)poll(watched, 2, 10);
      if (watched[1].revents != 0) return;
    }
  }

  void handle(const XEvent& event) {
    if (event.type == SelectionRequest) {
      const XSelectionRequestEvent& request = event.xselectionrequest;
      if (request.selection == atom("CLIPBOARD_MANAGER") && request.target == atom("SAVE_TARGETS")) {
        std::lock_guard lock(mutex_);
        ++asked_;
      }
      if (request.selection == atom("CLIPBOARD_MANAGER") && request.target == atom("SAVE_TARGETS") && !saving_) {
        saving_ = request;
        fetched_text_.reset();
        XConvertSelection(display_, atom("CLIPBOARD"), atom("UTF8_STRING"), atom("TIRNEL_KEPT_TEXT"), window_,
                          CurrentTime);
      } else if (request.selection == atom("CLIPBOARD") && serving_) {
        serve(request);
      } else {
        answer(request, 0);
      }
    } else if (event.type == SelectionNotify && saving_) {
      const XSelectionEvent& notify = event.xselection;
      if (notify.target == atom("UTF8_STRING")) {
        fetched_text_ = notify.property != 0 ? read_property(notify.property) : std::nullopt;
        XConvertSelection(display_, atom("CLIPBOARD"), atom("x-kde-passwordManagerHint"), atom("TIRNEL_KEPT_MARK"),
                          window_, CurrentTime);
      } else if (notify.target == atom("x-kde-passwordManagerHint")) {
        const bool marked = notify.property != 0 && read_property(notify.property) == std::string("secret");
        if (fetched_text_) {
          std::lock_guard lock(mutex_);
          kept_ = Kept{*fetched_text_, marked};
        }
        const XSelectionRequestEvent request = *std::exchange(saving_, std::nullopt);
        const Atom property = request.property != 0 ? request.property : request.target;
        XChangeProperty(display_, request.requestor, property, atom("NULL"), 32, PropModeReplace, nullptr, 0);
        answer(request, property);
      }
    } else if (event.type == SelectionClear && event.xselectionclear.selection == atom("CLIPBOARD")) {
      serving_ = false;
    }
  }

  // Once the program that asked to keep its text has ended, its text is the clipboard's.
  void take_over_when_left() {
    if (serving_ || saving_ || XGetSelectionOwner(display_, atom("CLIPBOARD")) != 0) return;
    {
      std::lock_guard lock(mutex_);
      if (!kept_) return;
      served_ = kept_->text;
    }
    XSetSelectionOwner(display_, atom("CLIPBOARD"), window_, CurrentTime);
    serving_ = XGetSelectionOwner(display_, atom("CLIPBOARD")) == window_;
  }

  void serve(const XSelectionRequestEvent& request) { serve_text(display_, request, served_); }

  void answer(const XSelectionRequestEvent& request, Atom property) { answer_request(display_, request, property); }

  std::optional<std::string> read_property(Atom property) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, left = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, window_, property, 0, 1 << 20, True, AnyPropertyType, &type, &format, &items,
                           &left, &data) != Success ||
        data == nullptr) {
      return std::nullopt;
    }
    std::string value(reinterpret_cast<const char*>(data), items);
    XFree(data);
    return value;
  }

  Display* display_ = nullptr;
  Window window_ = 0;
  bool ready_ = false;
  int stop_[2] = {-1, -1};
  std::thread thread_;
  // On the manager's thread only.
  std::optional<XSelectionRequestEvent> saving_;
  std::optional<std::string> fetched_text_;
  bool serving_ = false;
  std::string served_;
  mutable std::mutex mutex_;
  std::optional<Kept> kept_;
  int asked_ = 0;
};

}  // namespace tirnel::testing
