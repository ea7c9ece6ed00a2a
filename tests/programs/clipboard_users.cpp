// The other users of the clipboard in the soak (scripts/soak), each a process of its own:
//
//   tirnel_test_clipboard manager
//       a clipboard manager as the desktop's are: the moment another program takes the
//       clipboard it fetches the new content (its targets, then its text), and when that owner
//       ends it takes the clipboard over with the text it fetched last. It also keeps the
//       clipboard of a program that asks at its end (SAVE_TARGETS, support/clipboard_manager.h).
//       Prints "fetched BYTES" for each content fetched and "took over" each time it owns the
//       clipboard; runs until its standard input ends or it is stopped.
//   tirnel_test_clipboard owner TEXT REQUESTS
//       the user's copy from a program that ends soon after, as xclip does: owns the clipboard
//       with TEXT and exits right after answering its REQUESTS-th request for it (TARGETS
//       included), so that a program reading it meets an owner that left half-way; it also exits
//       when another program takes the clipboard, or after a minute. Prints "owned" once it owns it.

#include <poll.h>
#include <unistd.h>

#include <X11/extensions/Xfixes.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "support/clipboard_manager.h"

namespace {

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

class Connection {
 public:
  Connection() : display_(XOpenDisplay(nullptr)) {
    if (display_ != nullptr) window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
  }
  ~Connection() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  Display* display() const { return display_; }
  Window window() const { return window_; }
  Atom atom(const char* name) const { return XInternAtom(display_, name, False); }

  bool own_clipboard() {
    XSetSelectionOwner(display_, atom("CLIPBOARD"), window_, CurrentTime);
    return XGetSelectionOwner(display_, atom("CLIPBOARD")) == window_;
  }

  void serve(const XSelectionRequestEvent& request, const std::string& text) {
    tirnel::testing::serve_text(display_, request, text);
    XFlush(display_);
  }

  // Handles every event that came, then waits up to `patience_ms` for more or for standard
  // input; false once standard input has ended.
  template <class Handle>
  bool pump(Handle&& handle, int patience_ms, bool watch_input) {
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      handle(event);
    }
    XFlush(display_);
    pollfd watched[] = {{ConnectionNumber(display_), POLLIN, 0}, {watch_input ? STDIN_FILENO : -1, POLLIN, 0}};
    (void)poll(watched, 2, patience_ms);
    if (watched[1].revents != 0) {
      char ignored[256];
      return read(STDIN_FILENO, ignored, sizeof ignored) > 0;
    }
    return true;
  }

 private:
  Display* display_;
  Window window_ = 0;
};

int manage() {
  tirnel::testing::ClipboardManager keeper;
  Connection x;
  int xfixes_event = 0, xfixes_error = 0;
  if (x.display() == nullptr || !keeper.ready() || !XFixesQueryExtension(x.display(), &xfixes_event, &xfixes_error)) {
    std::fputs("tirnel_test_clipboard: no display, or another clipboard manager\n", stderr);
    return 1;
  }
  const Atom clipboard = x.atom("CLIPBOARD");
  XFixesSelectSelectionInput(x.display(), x.window(), clipboard,
                             XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                 XFixesSelectionClientCloseNotifyMask);
  std::string last_text;
  bool owning = false;
  const auto handle = [&](const XEvent& event) {
    if (event.type == xfixes_event + XFixesSelectionNotify) {
      const auto& notify = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
      if (notify.subtype == XFixesSetSelectionOwnerNotify && notify.owner != 0 && notify.owner != x.window()) {
        owning = false;
        XConvertSelection(x.display(), clipboard, x.atom("TARGETS"), x.atom("TIRNEL_SEEN_TARGETS"), x.window(),
                          notify.selection_timestamp);
      } else if (notify.subtype != XFixesSetSelectionOwnerNotify || notify.owner == 0) {
        // The owner left, or gave the clipboard up: the last text fetched stays on it.
        owning = x.own_clipboard();
        if (owning) say("took over");
      }
    } else if (event.type == SelectionNotify) {
      const XSelectionEvent& notify = event.xselection;
      if (notify.target == x.atom("TARGETS")) {
        // Fetched at once, as managers do, whatever the targets were.
        XConvertSelection(x.display(), clipboard, x.atom("UTF8_STRING"), x.atom("TIRNEL_SEEN_TEXT"), x.window(),
                          notify.time);
      } else if (notify.target == x.atom("UTF8_STRING") && notify.property != 0) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, left = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(x.display(), x.window(), notify.property, 0, 1 << 20, True, AnyPropertyType, &type,
                               &format, &items, &left, &data) == Success &&
            data != nullptr) {
          if (type != x.atom("INCR")) last_text.assign(reinterpret_cast<const char*>(data), items);
          XFree(data);
          say("fetched " + std::to_string(items));
        }
      }
    } else if (event.type == SelectionRequest && owning) {
      x.serve(event.xselectionrequest, last_text);
    } else if (event.type == SelectionClear) {
      owning = false;
    }
  };
  while (x.pump(handle, 1000, true)) {
  }
  return 0;
}

int own(const std::string& text, int requests) {
  Connection x;
  if (x.display() == nullptr || !x.own_clipboard()) {
    std::fputs("tirnel_test_clipboard: could not take the clipboard\n", stderr);
    return 1;
  }
  say("owned");
  int answered = 0;
  bool lost = false;
  const auto handle = [&](const XEvent& event) {
    if (event.type == SelectionRequest && answered < requests) {
      x.serve(event.xselectionrequest, text);
      ++answered;
    } else if (event.type == SelectionClear) {
      lost = true;
    }
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (answered < requests && !lost && std::chrono::steady_clock::now() < deadline) x.pump(handle, 100, false);
  // Ends at once, as xclip does: its window and the clipboard's ownership go with the connection.
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string role = argc > 1 ? argv[1] : "";
  if (role == "manager" && argc == 2) return manage();
  if (role == "owner" && argc == 4) return own(argv[2], std::atoi(argv[3]));
  std::fputs("usage: tirnel_test_clipboard manager | owner TEXT REQUESTS\n", stderr);
  return 2;
}
