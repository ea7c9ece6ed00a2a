#pragma once
// GTK's main loop on a thread of its own, as the program runs it apart from the threads that
// use the desktop's services; for desktop tests of those services. Without accessibility.

#include <gtk/gtk.h>

#include <cstdlib>
#include <future>
#include <thread>

namespace tirnel::testing {

class GtkLoop {
 public:
  GtkLoop() {
    std::promise<bool> started;
    auto ready = started.get_future();
    setenv("NO_AT_BRIDGE", "1", 1);
    thread_ = std::thread([this, &started] {
      const bool ok = gtk_init_check(nullptr, nullptr);
      loop_ = g_main_loop_new(nullptr, FALSE);
      started.set_value(ok);
      if (ok) g_main_loop_run(loop_);
    });
    ok_ = ready.get();
  }
  ~GtkLoop() {
    g_main_loop_quit(loop_);
    thread_.join();
    g_main_loop_unref(loop_);
  }
  GtkLoop(const GtkLoop&) = delete;
  GtkLoop& operator=(const GtkLoop&) = delete;

  // False when no display could be opened.
  bool ok() const { return ok_; }

 private:
  std::thread thread_;
  GMainLoop* loop_ = nullptr;
  bool ok_ = false;
};

// The one loop of a test program, started at first use and ended when the program ends:
// GTK starts once per process, and two loops on its context would take each other's events.
inline GtkLoop& gtk_loop() {
  static GtkLoop loop;
  return loop;
}

}  // namespace tirnel::testing
