// A screen snapshot over AT-SPI of a GTK window with 500 controls (250 buttons, 100 labels,
// 100 check boxes, 50 entries), forked from this program before anything of the desktop
// is touched; the window manager is the in-memory one, naming that window as the one in
// front. Also the walk alone and a click by name (the last button, so the whole search).
// Needs a display and a session bus: run it inside scripts/desktop-session.

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform_fake/fake_window_manager.h"
#include "platform_linux/atspi_accessibility.h"
#include "screen/element_walk.h"
#include "screen/foreground_root.h"
#include "screen/workers.h"

namespace {

using namespace tirnel;

constexpr platform::WindowId window_id = 1;
constexpr const char* title = "Five hundred controls";

[[noreturn]] void run_window() {
  ::unsetenv("NO_AT_BRIDGE");
  gtk_init(nullptr, nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), title);
  GtkWidget* grid = gtk_grid_new();
  gtk_container_add(GTK_CONTAINER(window), grid);
  for (int i = 0; i < 500; ++i) {
    const std::string name = "control " + std::to_string(i);
    GtkWidget* widget = nullptr;
    if (i < 250) {
      widget = gtk_button_new_with_label(name.c_str());
    } else if (i < 350) {
      widget = gtk_label_new(("label " + name).c_str());
    } else if (i < 450) {
      widget = gtk_check_button_new_with_label(name.c_str());
    } else {
      widget = gtk_entry_new();
      gtk_entry_set_text(GTK_ENTRY(widget), name.c_str());
    }
    gtk_grid_attach(GTK_GRID(grid), widget, i % 20, i / 20, 1, 1);
  }
  gtk_widget_show_all(window);
  gtk_main();
  ::_exit(0);
}

class Desktop {
 public:
  Desktop() {
    child_ = ::fork();
    if (child_ == 0) run_window();
    windows_.add_window(window_id, {title, "bench", static_cast<std::uint32_t>(child_), platform::Rect{0, 0, 1280, 800}});
    windows_.set_foreground(window_id);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline && !ready()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ~Desktop() {
    ::kill(child_, SIGTERM);
    ::waitpid(child_, nullptr, 0);
  }

  bool ready() {
    auto root = accessibility_.window_element(window_id);
    if (!root) return false;
    auto found = root->find_all(platform::Condition::of_type(platform::control_type::edit), 100);
    return found && found->size() == 50;
  }

 private:
  pid_t child_ = -1;
  platform_fake::FakeWindowManager windows_;
  platform::ScopedWindowManager use_windows_{windows_};
  platform_linux::AtspiAccessibility accessibility_;
  platform::ScopedAccessibility use_accessibility_{accessibility_};
};

Desktop& desktop() {
  static Desktop* shared = new Desktop;
  return *shared;
}

void snapshot_of_500_controls(benchmark::State& state) {
  if (!desktop().ready()) return state.SkipWithError("the window never appeared in the registry");
  std::size_t items = 0;
  for (auto _ : state) {
    auto snapshot = screen::run_snapshot();
    if (!snapshot) return state.SkipWithError(snapshot.error().c_str());
    items = snapshot->items.size();
  }
  state.counters["items"] = static_cast<double>(items);
}
BENCHMARK(snapshot_of_500_controls)->Unit(benchmark::kMillisecond)->UseRealTime();

void walk_of_500_controls(benchmark::State& state) {
  if (!desktop().ready()) return state.SkipWithError("the window never appeared in the registry");
  std::size_t elements = 0;
  for (auto _ : state) {
    auto opened = screen::foreground_root();
    if (!opened) return state.SkipWithError(opened.error().c_str());
    elements = screen::collect_elements(*opened->root, opened->condition, opened->window_rect).size();
  }
  state.counters["elements"] = static_cast<double>(elements);
}
BENCHMARK(walk_of_500_controls)->Unit(benchmark::kMillisecond)->UseRealTime();

void click_by_name_among_500_controls(benchmark::State& state) {
  if (!desktop().ready()) return state.SkipWithError("the window never appeared in the registry");
  for (auto _ : state) {
    auto clicked = screen::run_click_by_name("control 249");
    if (!clicked) return state.SkipWithError(clicked.error().c_str());
  }
}
BENCHMARK(click_by_name_among_500_controls)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
