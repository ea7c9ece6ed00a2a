// Reading another program's accessibility tree from a worker thread while a GTK loop, with
// the accessibility bridge loaded, runs on this process's main thread: as in the program,
// whose windows are GTK's and whose screen reading runs on its blocking pool. Each read must
// answer promptly; a loop that takes the bus's answers away from the waiting call makes a
// read hang until the call times out.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform_linux/atspi_accessibility.h"
#include "platform_linux/x11_window_manager.h"
#include "support/entry_window.h"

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

TEST(AtspiBesideGtkLoop, EveryReadFromAWorkerAnswersPromptly) {
  EntryWindow form(EntryWindow::form_program(), true);
  ASSERT_TRUE(form.ready()) << "the form got no focus";
  ::unsetenv("NO_AT_BRIDGE");  // the bridge shares the accessibility bus connection with the reads
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
  GtkWidget* own = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(own), "Reader's own window");
  gtk_widget_show_all(own);

  X11WindowManager windows;
  platform::ScopedWindowManager use_windows{windows};
  AtspiAccessibility accessibility;

  constexpr int reads = 30;
  int complete = 0;
  int attempts = 0;
  std::chrono::steady_clock::duration slowest{};
  std::thread worker([&] {
    // Until the form shows on the bus, then a run of reads; every one is timed.
    const auto give_up = std::chrono::steady_clock::now() + 60s;
    while (complete < reads && std::chrono::steady_clock::now() < give_up) {
      const Read read = read_form(accessibility, form.window());
      ++attempts;
      slowest = std::max(slowest, read.took);
      if (read.complete) ++complete;
      else if (complete > 0) break;  // the form was readable and then was not
      else std::this_thread::sleep_for(50ms);
    }
    g_idle_add(+[](gpointer) -> gboolean {
      gtk_main_quit();
      return G_SOURCE_REMOVE;
    }, nullptr);
  });
  gtk_main();
  worker.join();
  gtk_widget_destroy(own);

  EXPECT_EQ(complete, reads) << "after " << attempts << " reads";
  EXPECT_LT(slowest, 5s) << "the slowest read took "
                         << std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count() << " ms";
}

}  // namespace
}  // namespace tirnel::platform_linux
