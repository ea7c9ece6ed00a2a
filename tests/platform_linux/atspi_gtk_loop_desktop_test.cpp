// Reading another program's accessibility tree from a worker thread while a GTK loop, with
// the accessibility bridge loaded, runs on this process's main thread: as in the program,
// whose windows are GTK's and whose screen reading runs on its blocking pool. Each read must
// answer promptly; a loop that takes the bus's answers away from the waiting call makes a
// read hang until the call times out. Keys typed into this process's own window meanwhile
// make the bridge wait for the registry's answer on the same connection, in a loop of its own
// that handles the connections' sockets on the main thread while the worker's calls do. What
// other programs ask of this process's own windows meanwhile is answered on the main thread,
// never on the worker that reads.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atk/atk.h>
#include <atspi/atspi.h>
#include <dbus/dbus.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform_linux/atspi_accessibility.h"
#include "platform_linux/gtk_key_events.h"
#include "platform_linux/x11_window_manager.h"
#include "support/entry_window.h"
#include "support/eventually.h"

// X11's macros (Status, None) would break the headers above.
#include <gdk/gdkx.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace tirnel::platform_linux {
namespace {

using namespace std::chrono_literals;
using testing::EntryWindow;

struct Read {
  bool complete = false;
  std::chrono::steady_clock::duration took{};
};

// One read of the form: its five edit fields, their labels, and the town field's known text.
Read read_form(platform::Accessibility& accessibility, platform::WindowId window) {
  const auto start = std::chrono::steady_clock::now();
  Read read;
  auto root = accessibility.window_element(window);
  if (root) {
    auto fields = root->find_all(platform::Condition::of_type(platform::control_type::edit), SIZE_MAX);
    if (fields) {
      int labelled = 0;
      bool town = false;
      for (auto& field : *fields) {
        if (auto label = field->labeled_by(); label && !label->name().value_or("").empty()) ++labelled;
        if (field->value() == "Bergen") town = true;
      }
      read.complete = labelled == 5 && town;
    }
  }
  read.took = std::chrono::steady_clock::now() - start;
  return read;
}

// This process's own window, shown through GTK with its accessibility bridge, which shares
// the accessibility bus connection with the reads.
GtkWidget* own_window() {
  ::unsetenv("NO_AT_BRIDGE");
  if (!gtk_init_check(nullptr, nullptr)) return nullptr;
  keep_key_events_apart_from_reads();
  GtkWidget* own = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(own), "Reader's own window");
  gtk_widget_show_all(own);
  gtk_window_present(GTK_WINDOW(own));
  return own;
}

struct Reads {
  int complete = 0;
  int attempts = 0;
  std::chrono::steady_clock::duration slowest{};
};

// Reads of `form` from a worker, until `wanted` were complete, while this thread runs the GTK
// loop: first until the form shows on the bus, then a run of reads, every one timed. A form
// that was readable and then was not ends the run.
Reads read_beside_the_loop(const EntryWindow& form, int wanted) {
  X11WindowManager windows;
  platform::ScopedWindowManager use_windows{windows};
  AtspiAccessibility accessibility;
  Reads reads;
  std::thread worker([&] {
    const auto give_up = std::chrono::steady_clock::now() + 120s;
    while (reads.complete < wanted && std::chrono::steady_clock::now() < give_up) {
      const Read read = read_form(accessibility, form.window());
      ++reads.attempts;
      reads.slowest = std::max(reads.slowest, read.took);
      if (read.complete) ++reads.complete;
      else if (reads.complete > 0) break;
      else std::this_thread::sleep_for(50ms);
    }
    g_idle_add(+[](gpointer) -> gboolean {
      gtk_main_quit();
      return G_SOURCE_REMOVE;
    }, nullptr);
  });
  gtk_main();
  worker.join();
  return reads;
}

std::string milliseconds(std::chrono::steady_clock::duration took) {
  return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()) + " ms";
}

TEST(AtspiBesideGtkLoop, EveryReadFromAWorkerAnswersPromptly) {
  EntryWindow form(EntryWindow::form_program(), true);
  ASSERT_TRUE(form.ready()) << "the form got no focus";
  GtkWidget* own = own_window();
  ASSERT_NE(own, nullptr) << "no display";

  const Reads reads = read_beside_the_loop(form, 30);
  gtk_widget_destroy(own);

  EXPECT_EQ(reads.complete, 30) << "after " << reads.attempts << " reads";
  EXPECT_LT(reads.slowest, 5s) << "the slowest read took " << milliseconds(reads.slowest);
}

// For each key its window takes, the bridge waits for the registry in a main context of its
// own: it hooks the shared connection to that context and back, on the main thread. Done
// while the worker's call was inside libdbus on that connection, that freed the glue under
// the call, and the process ended within seconds, in g_main_context_wakeup of the freed glue
// on the worker, or on the main thread in dbus_watch_handle of a removed watch.
TEST(AtspiBesideGtkLoop, ReadsFromAWorkerWhileTheOwnWindowTakesKeysNeitherCrashNorHang) {
  EntryWindow form(EntryWindow::form_program(), true);
  ASSERT_TRUE(form.ready()) << "the form got no focus";
  GtkWidget* own = own_window();
  ASSERT_NE(own, nullptr) << "no display";

  // Shift goes down and up every few milliseconds while this process's window has the focus.
  struct Typing {
    GtkWidget* window;
    Display* display;
    KeyCode shift;
    int keys = 0;
    int taken = 0;
  } typing{own, GDK_DISPLAY_XDISPLAY(gdk_display_get_default()), 0};
  for (const char* signal : {"key-press-event", "key-release-event"})
    g_signal_connect(own, signal, G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
      ++static_cast<Typing*>(data)->taken;
      return FALSE;
    }), &typing);
  typing.shift = XKeysymToKeycode(typing.display, XK_Shift_L);
  const guint typist = g_timeout_add(3, +[](gpointer data) -> gboolean {
    auto* typing = static_cast<Typing*>(data);
    if (!gtk_window_is_active(GTK_WINDOW(typing->window))) return G_SOURCE_CONTINUE;
    XTestFakeKeyEvent(typing->display, typing->shift, (typing->keys++ % 2) == 0, CurrentTime);
    XFlush(typing->display);
    return G_SOURCE_CONTINUE;
  }, &typing);

  const Reads reads = read_beside_the_loop(form, 300);
  g_source_remove(typist);
  if (typing.keys % 2 == 1) XTestFakeKeyEvent(typing.display, typing.shift, False, CurrentTime);
  XFlush(typing.display);
  // Keys that came during a read were held back, not lost.
  testing::eventually([&] {
    while (g_main_context_iteration(nullptr, FALSE)) {}
    return typing.taken == typing.keys + typing.keys % 2;
  });
  gtk_widget_destroy(own);

  EXPECT_EQ(reads.complete, 300) << "after " << reads.attempts << " reads";
  EXPECT_GT(typing.keys, 100) << "the window took too few keys to tell";
  EXPECT_EQ(typing.taken, typing.keys + typing.keys % 2);
  EXPECT_LT(reads.slowest, 5s) << "the slowest read took " << milliseconds(reads.slowest);
}

// Another program's connection to the accessibility bus, which asks this process's bridge a
// question that needs no answer.
class OtherReader {
 public:
  OtherReader() {
    DBusConnection* session = dbus_bus_get_private(DBUS_BUS_SESSION, nullptr);
    if (session == nullptr) return;
    DBusMessage* ask = dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress");
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(session, ask, 5000, nullptr);
    dbus_message_unref(ask);
    const char* address = nullptr;
    if (reply != nullptr && dbus_message_get_args(reply, nullptr, DBUS_TYPE_STRING, &address, DBUS_TYPE_INVALID)) {
      bus_ = dbus_connection_open_private(address, nullptr);
      if (bus_ != nullptr && !dbus_bus_register(bus_, nullptr)) {
        dbus_connection_close(bus_);
        dbus_connection_unref(bus_);
        bus_ = nullptr;
      }
    }
    if (reply != nullptr) dbus_message_unref(reply);
    dbus_connection_close(session);
    dbus_connection_unref(session);
  }
  ~OtherReader() {
    if (bus_ == nullptr) return;
    dbus_connection_close(bus_);
    dbus_connection_unref(bus_);
  }
  bool ready() const { return bus_ != nullptr; }
  // The toolkit's name of the program at `bus_name`, which its bridge asks the toolkit for.
  void ask_toolkit_name(const char* bus_name) {
    DBusMessage* get = dbus_message_new_method_call(bus_name, "/org/a11y/atspi/accessible/root",
                                                    "org.freedesktop.DBus.Properties", "Get");
    const char* interface = "org.a11y.atspi.Application";
    const char* property = "ToolkitName";
    dbus_message_append_args(get, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property, DBUS_TYPE_INVALID);
    dbus_message_set_no_reply(get, TRUE);
    dbus_connection_send(bus_, get, nullptr);
    dbus_connection_flush(bus_);
    dbus_message_unref(get);
  }

 private:
  DBusConnection* bus_ = nullptr;
};

// The threads on which the bridge asked the toolkit for its name.
std::atomic<int> asked_on_main{0};
std::atomic<int> asked_elsewhere{0};
GThread* main_thread = nullptr;
const gchar* (*toolkit_name)() = nullptr;
const gchar* counted_toolkit_name() {
  ++(g_thread_self() == main_thread ? asked_on_main : asked_elsewhere);
  return toolkit_name();
}

TEST(AtspiBesideGtkLoop, WhatOtherProgramsAskOfTheOwnWindowsIsAnsweredOnTheMainThreadOnly) {
  EntryWindow form(EntryWindow::form_program(), true);
  ASSERT_TRUE(form.ready()) << "the form got no focus";
  GtkWidget* own = own_window();
  ASSERT_NE(own, nullptr) << "no display";
  OtherReader other;
  ASSERT_TRUE(other.ready()) << "no accessibility bus";
  main_thread = g_thread_self();
  auto* util = static_cast<AtkUtilClass*>(g_type_class_ref(ATK_TYPE_UTIL));
  toolkit_name = util->get_toolkit_name;
  ASSERT_NE(toolkit_name, nullptr);
  util->get_toolkit_name = counted_toolkit_name;

  X11WindowManager windows;
  platform::ScopedWindowManager use_windows{windows};
  AtspiAccessibility accessibility;
  ASSERT_TRUE(accessibility.available());
  const std::string own_name = dbus_bus_get_unique_name(atspi_get_a11y_bus());
  std::atomic<bool> reading{true};
  int reads = 0;
  std::thread worker([&] {
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < until) {
      (void)accessibility.window_element(form.window());  // over the accessibility bus
      ++reads;
    }
    reading = false;
    g_idle_add(+[](gpointer) -> gboolean {
      gtk_main_quit();
      return G_SOURCE_REMOVE;
    }, nullptr);
  });
  // A few questions out at a time: the main thread alone dispatches the bus, so a flood faster
  // than it answers on a loaded machine would queue the worker's replies behind it.
  std::thread asking([&] {
    int sent = 0;
    auto last_sent = std::chrono::steady_clock::now();
    while (reading) {
      const int answered = asked_on_main + asked_elsewhere;
      if (sent - answered < 4 || std::chrono::steady_clock::now() - last_sent > 50ms) {
        other.ask_toolkit_name(own_name.c_str());
        ++sent;
        last_sent = std::chrono::steady_clock::now();
      }
      std::this_thread::sleep_for(1ms);
    }
  });
  gtk_main();
  worker.join();
  asking.join();
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  util->get_toolkit_name = toolkit_name;
  g_type_class_unref(util);
  gtk_widget_destroy(own);

  EXPECT_GT(reads, 20);
  EXPECT_GT(asked_on_main.load(), 100) << "too few questions were answered to tell";
  EXPECT_EQ(asked_elsewhere.load(), 0) << "of " << asked_on_main + asked_elsewhere;
}

}  // namespace
}  // namespace tirnel::platform_linux
