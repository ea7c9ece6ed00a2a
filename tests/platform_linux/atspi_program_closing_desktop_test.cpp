// Reading another program's window from a worker, as the learning watch does after a paste,
// while that program closes: a GTK loop with the accessibility bridge runs on this process's
// main thread, as in the program. Each read of the closing window either answers or fails;
// once the program is gone every read fails, and none may crash.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "platform_linux/atspi_accessibility.h"
#include "platform_linux/x11_window_manager.h"
#include "support/entry_window.h"

namespace tirnel::platform_linux {
namespace {

using namespace std::chrono_literals;
using testing::EntryWindow;

// The window's focused entry, found afresh below `root`; none when the read fails.
std::unique_ptr<platform::AccessibleElement> focused_below(platform::AccessibleElement& root) {
  auto found = root.find_all(platform::Condition::focusable(), SIZE_MAX);
  if (!found) return nullptr;
  for (auto& element : *found)
    if (element->has_keyboard_focus() == true) return std::move(element);
  return nullptr;
}

struct Round {
  bool window_read = false;
  int answered = 0;
  int failed_after_exit = 0;
  int answered_after_exit = 0;
};

// One program with a 200-row list, read in a loop from a worker while it closes.
Round read_while_closing(platform::Accessibility& accessibility) {
  Round round;
  auto* list = new EntryWindow(EntryWindow::list_program(), true, {"200"});
  if (!list->ready()) {
    delete list;
    return round;
  }
  std::unique_ptr<platform::AccessibleElement> root;
  const auto give_up = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < give_up) {
    root = accessibility.window_element(list->window());
    if (root && focused_below(*root)) break;
    root.reset();
    std::this_thread::sleep_for(50ms);
  }
  round.window_read = root != nullptr;
  if (!root) {
    delete list;
    return round;
  }

  std::atomic<bool> exited{false};
  std::atomic<int> answered{0};
  std::thread reader([&] {
    constexpr int reads_after_exit = 5;
    int after_exit = 0;
    while (after_exit < reads_after_exit) {
      const bool gone = exited.load();
      auto focused = focused_below(*root);
      const bool read = focused != nullptr && static_cast<bool>(focused->document_text(100));
      if (gone) {
        ++after_exit;
        ++(read ? round.answered_after_exit : round.failed_after_exit);
      } else if (read) {
        ++answered;
      }
    }
  });
  while (answered.load() < 2 && std::chrono::steady_clock::now() < give_up + 20s) std::this_thread::sleep_for(5ms);
  delete list;  // closes the program's input: it quits and is waited for, or killed
  exited = true;
  reader.join();
  round.answered = answered.load();
  return round;
}

TEST(AtspiProgramClosing, ReadsOfAClosingProgramFailAndNeverCrash) {
  ::unsetenv("NO_AT_BRIDGE");  // the bridge shares the accessibility bus connection with the reads
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
  GtkWidget* own = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_show_all(own);
  X11WindowManager windows;
  platform::ScopedWindowManager use_windows{windows};
  AtspiAccessibility accessibility;

  constexpr int rounds = 12;
  for (int i = 0; i < rounds; ++i) {
    Round round;
    std::thread rounds_thread([&] {
      round = read_while_closing(accessibility);
      g_idle_add(+[](gpointer) -> gboolean {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
      }, nullptr);
    });
    gtk_main();
    rounds_thread.join();
    ASSERT_TRUE(round.window_read) << "round " << i << ": the list never showed its focused entry";
    EXPECT_GE(round.answered, 2) << "round " << i;
    EXPECT_EQ(round.answered_after_exit, 0) << "round " << i << ": a read of the closed program answered";
    EXPECT_EQ(round.failed_after_exit, 5) << "round " << i;
  }
  gtk_widget_destroy(own);
}

}  // namespace
}  // namespace tirnel::platform_linux
