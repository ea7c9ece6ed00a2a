#pragma once
// A clipboard manager of a test's own, standing in for the desktop's: it owns CLIPBOARD_MANAGER,
// and when a program that ends asks it to keep the clipboard (SAVE_TARGETS, as GTK does at its
// end for what it offers for storing), it fetches the clipboard's text and whether it carries the
// transient mark, answers, and once that program no longer owns the clipboard serves the text
// itself, as the clipboard's owner. One that keeps every new content takes each one over as
// soon as it is there, whatever its marks: it fetches the text and serves it itself, as some
// desktops' managers do. On an X client of its own (x_selection_client.h). Include after everything
// else: the X11 headers define names (Status, None) that other headers use.

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "support/x_selection_client.h"

namespace tirnel::testing {

class ClipboardManager {
 public:
  struct Kept {
    std::string text;
    bool marked = false;
  };

  enum class Keeps { what_programs_leave, every_new_content };

  explicit ClipboardManager(Keeps keeps = Keeps::what_programs_leave) : keeps_(keeps) {
    ready_ = x_.take(atom("CLIPBOARD_MANAGER"));
    x_.start([this](const XEvent& event) { handle(event); },
             [this] {
               take_over_when_left();
               if (keeps_ == Keeps::every_new_content) fetch_new_content();
             });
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
  // How many new contents one that keeps every new content took over.
  int taken_over() const {
    std::lock_guard lock(mutex_);
    return taken_over_;
  }

 private:
  Atom atom(const char* name) const { return x_.atom(name); }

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
        XConvertSelection(x_.display(), atom("CLIPBOARD"), atom("UTF8_STRING"), atom("TIRNEL_KEPT_TEXT"), x_.window(),
                          CurrentTime);
      } else if (request.selection == atom("CLIPBOARD") && serving_) {
        serve(request);
      } else {
        x_.answer(request, 0);
      }
    } else if (event.type == SelectionNotify && event.xselection.property == atom("TIRNEL_NEW_TEXT")) {
      taking_over_ = false;
      const auto text = read_property(atom("TIRNEL_NEW_TEXT"));
      if (!text) return;
      served_ = *text;
      serving_ = x_.take(atom("CLIPBOARD"));
      std::lock_guard lock(mutex_);
      ++taken_over_;
    } else if (event.type == SelectionNotify && event.xselection.target == atom("UTF8_STRING") && taking_over_) {
      taking_over_ = false;  // the new content holds no text
    } else if (event.type == SelectionNotify && saving_) {
      const XSelectionEvent& notify = event.xselection;
      if (notify.target == atom("UTF8_STRING")) {
        fetched_text_ = notify.property != 0 ? read_property(notify.property) : std::nullopt;
        XConvertSelection(x_.display(), atom("CLIPBOARD"), atom("x-kde-passwordManagerHint"), atom("TIRNEL_KEPT_MARK"),
                          x_.window(), CurrentTime);
      } else if (notify.target == atom("x-kde-passwordManagerHint")) {
        const bool marked = notify.property != 0 && read_property(notify.property) == std::string("secret");
        if (fetched_text_) {
          std::lock_guard lock(mutex_);
          kept_ = Kept{*fetched_text_, marked};
        }
        const XSelectionRequestEvent request = *std::exchange(saving_, std::nullopt);
        const Atom property = request.property != 0 ? request.property : request.target;
        XChangeProperty(x_.display(), request.requestor, property, atom("NULL"), 32, PropModeReplace, nullptr, 0);
        x_.answer(request, property);
      }
    } else if (event.type == SelectionClear && event.xselectionclear.selection == atom("CLIPBOARD")) {
      serving_ = false;
      asked_owner_ = 0;
    }
  }

  // Once the program that asked to keep its text has ended, its text is the clipboard's.
  void take_over_when_left() {
    if (serving_ || saving_ || XGetSelectionOwner(x_.display(), atom("CLIPBOARD")) != 0) return;
    {
      std::lock_guard lock(mutex_);
      if (!kept_) return;
      served_ = kept_->text;
    }
    serving_ = x_.take(atom("CLIPBOARD"));
  }

  // Asks the clipboard's new owner for its text, once per owner, unless that is this manager.
  void fetch_new_content() {
    if (serving_ || saving_ || taking_over_) return;
    const Window owner = XGetSelectionOwner(x_.display(), atom("CLIPBOARD"));
    if (owner == 0 || owner == x_.window() || owner == asked_owner_) return;
    asked_owner_ = owner;
    taking_over_ = true;
    XConvertSelection(x_.display(), atom("CLIPBOARD"), atom("UTF8_STRING"), atom("TIRNEL_NEW_TEXT"), x_.window(), CurrentTime);
  }

  void serve(const XSelectionRequestEvent& request) { serve_text(x_.display(), request, served_); }

  std::optional<std::string> read_property(Atom property) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, left = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(x_.display(), x_.window(), property, 0, 1 << 20, True, AnyPropertyType, &type, &format, &items,
                           &left, &data) != Success ||
        data == nullptr) {
      return std::nullopt;
    }
    std::string value(reinterpret_cast<const char*>(data), items);
    XFree(data);
    return value;
  }

  const Keeps keeps_;
  bool ready_ = false;
  // On the manager's thread only.
  std::optional<XSelectionRequestEvent> saving_;
  std::optional<std::string> fetched_text_;
  bool serving_ = false;
  std::string served_;
  // The owner whose new content was asked for, and whether its answer is awaited.
  Window asked_owner_ = 0;
  bool taking_over_ = false;
  mutable std::mutex mutex_;
  std::optional<Kept> kept_;
  int asked_ = 0;
  int taken_over_ = 0;
  // Last, so that it stops before what its thread uses goes.
  XSelectionClient x_;
};

}  // namespace tirnel::testing
