#pragma once
// A program of a test's own that copied a text and further formats to the clipboard and is slow
// to give them: it answers each request (the list of targets too) `delay` after it came, each
// on its own time, as a busy program or one behind a slow remote desktop does. It tells whether
// the clipboard is still its own, and how many requests came. On an X client of its own
// (x_selection_client.h). Include after everything else: the X11 headers define names (Status,
// None) that other headers use.

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "platform/clipboard.h"
#include "support/x_selection_client.h"

namespace tirnel::testing {

class SlowClipboardOwner {
 public:
  SlowClipboardOwner(std::string text, std::vector<platform::ClipboardFormat> formats, std::chrono::milliseconds delay)
      : text_(std::move(text)), formats_(std::move(formats)), delay_(delay) {
    owner_ = x_.take(atom("CLIPBOARD"));
    x_.start([this](const XEvent& event) { handle(event); }, [this] { answer_due(); });
  }
  SlowClipboardOwner(const SlowClipboardOwner&) = delete;
  SlowClipboardOwner& operator=(const SlowClipboardOwner&) = delete;

  // Whether the clipboard has been its own from the start, no other program ever taking it.
  bool owner() const { return owner_; }
  int asked() const { return asked_; }

 private:
  using Clock = std::chrono::steady_clock;

  Atom atom(const std::string& name) const { return x_.atom(name.c_str()); }

  void handle(const XEvent& event) {
    if (event.type == SelectionRequest) {
      ++asked_;
      waiting_.push_back({event.xselectionrequest, Clock::now() + delay_});
    }
    if (event.type == SelectionClear) owner_ = false;
  }

  void answer_due() {
    while (!waiting_.empty() && waiting_.front().due <= Clock::now()) {
      answer(waiting_.front().request);
      waiting_.pop_front();
    }
  }

  void answer(const XSelectionRequestEvent& request) {
    const Atom property = request.property != 0 ? request.property : request.target;
    const Atom text_targets[] = {atom("UTF8_STRING"), XA_STRING, atom("TEXT"), atom("text/plain;charset=utf-8")};
    const bool text = std::find(std::begin(text_targets), std::end(text_targets), request.target) != std::end(text_targets);
    const auto format = std::find_if(formats_.begin(), formats_.end(),
                                     [&](const platform::ClipboardFormat& f) { return atom(f.name) == request.target; });
    bool given = true;
    if (request.target == atom("TARGETS")) {
      std::vector<Atom> targets{atom("TARGETS")};
      targets.insert(targets.end(), std::begin(text_targets), std::end(text_targets));
      for (const platform::ClipboardFormat& f : formats_) targets.push_back(atom(f.name));
      XChangeProperty(x_.display(), request.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(targets.data()), static_cast<int>(targets.size()));
    } else if (text) {
      const Atom type = request.target == atom("TEXT") ? atom("UTF8_STRING") : request.target;
      XChangeProperty(x_.display(), request.requestor, property, type, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(text_.data()), static_cast<int>(text_.size()));
    } else if (format != formats_.end()) {
      XChangeProperty(x_.display(), request.requestor, property, request.target, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(format->data.data()), static_cast<int>(format->data.size()));
    } else {
      given = false;
    }
    x_.answer(request, given ? property : 0);
  }

  struct Waiting {
    XSelectionRequestEvent request;
    Clock::time_point due;
  };

  const std::string text_;
  const std::vector<platform::ClipboardFormat> formats_;
  const std::chrono::milliseconds delay_;
  std::atomic<bool> owner_{false};
  std::atomic<int> asked_{0};
  // On the owner's thread only.
  std::deque<Waiting> waiting_;
  // Last, so that it stops before what its thread uses goes.
  XSelectionClient x_;
};

}  // namespace tirnel::testing
