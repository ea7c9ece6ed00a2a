// Learning from a correction made in a real GTK program over AT-SPI. The program is this test
// executable forked before anything of the desktop is touched: one window with one entry.
// The dictation is pasted into the entry with the desktop's keys and clipboard and corrected
// there through AT-SPI's editable text; the learning thread watches it through the AT-SPI
// backend, on the stepped virtual clock.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atspi/atspi.h>
#include <gmock/gmock.h>
#include <gtk/gtk.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "learn/watcher.h"
#include "paste/clipboard_paste.h"
#include "platform_fake/fake_window_manager.h"
#include "platform_linux/atspi_accessibility.h"
#include "platform_linux/desktop_input.h"
#include "state/begin_watch.h"
#include "stepped_clock.h"
#include "support/atspi_search.h"
#include "support/command_app.h"
#include "support/eventually.h"

namespace tirnel::learn {
namespace {

using namespace std::chrono_literals;

constexpr platform::WindowId notes_window = 1;
constexpr const char* notes_title = "Notes";

[[noreturn]] void run_notes() {
  ::unsetenv("NO_AT_BRIDGE");
  gtk_init(nullptr, nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), notes_title);
  gtk_container_add(GTK_CONTAINER(window), gtk_entry_new());
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  ::_exit(0);
}

// The program's entry, straight from the registry.
AtspiAccessible* entry_of(pid_t program) {
  return tirnel::testing::find_in_program(program, [](AtspiAccessible* element) {
    return atspi_accessible_get_role(element, nullptr) == ATSPI_ROLE_TEXT;
  });
}

class LearnDesktop : public ::testing::Test {
 protected:
  // Forked before this process starts any thread of its own.
  static void SetUpTestSuite() {
    child_ = ::fork();
    ASSERT_GE(child_, 0);
    if (child_ == 0) run_notes();
  }
  static void TearDownTestSuite() {
    ::kill(child_, SIGTERM);
    ::waitpid(child_, nullptr, 0);
  }

  void SetUp() override {
    windows_.add_window(notes_window, {notes_title, "notes", static_cast<std::uint32_t>(child_),
                                       platform::Rect{0, 0, 400, 100}});
    windows_.set_foreground(notes_window);
    ASSERT_TRUE(accessibility_.available());
    // Wait for the program in the registry, by its process, instead of for a time.
    testing::eventually([&] { return (entry_ = entry_of(child_)) != nullptr; }, 20s, 50ms);
    ASSERT_NE(entry_, nullptr) << "the entry never appeared in the accessibility registry";
    ASSERT_TRUE(atspi_component_grab_focus(ATSPI_COMPONENT(entry_), nullptr));
    testing::eventually([&] { return accessibility_.focused_element() != nullptr; }, 20s, 50ms);
  }

  void TearDown() override {
    if (entry_ != nullptr) g_object_unref(entry_);
  }

  std::string entry_text() {
    gchar* text = atspi_text_get_text(ATSPI_TEXT(entry_), 0, -1, nullptr);
    std::string out = text != nullptr ? text : "";
    g_free(text);
    return out;
  }

  // Pastes as a dictation does: the clipboard, then Ctrl+V into the window in front, with
  // the desktop's own input and clipboard (GTK's, served by a loop of this process).
  void paste(const char* text) {
    ::setenv("NO_AT_BRIDGE", "1", 1);  // this process stays out of the registry
    gtk_init(nullptr, nullptr);
    std::thread loop([] { gtk_main(); });
    {
      platform_linux::DesktopInput input;
      ASSERT_TRUE(paste::paste_with_keys(text, false));
      testing::eventually([&] { return entry_text() == text; }, 10s, 50ms);
    }
    g_idle_add(+[](gpointer) -> gboolean {
      gtk_main_quit();
      return G_SOURCE_REMOVE;
    }, nullptr);
    loop.join();
    ASSERT_EQ(entry_text(), text);
  }

  void set_entry(const char* text) {
    ASSERT_TRUE(atspi_editable_text_set_text_contents(ATSPI_EDITABLE_TEXT(entry_), text, nullptr));
  }

  // Wakes the watch from its current sleep and waits until it sleeps again.
  void poll(runtime::Duration duration = 400ms) {
    const int asleep = clock_.sleeps();
    clock_.advance(duration);
    ASSERT_TRUE(clock_.wait_for_sleeps(asleep + 1));
  }

  std::string settings_file() {
    std::ifstream in(app_.data() / "settings.json");
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }

  static inline pid_t child_ = -1;
  AtspiAccessible* entry_ = nullptr;
  platform_fake::FakeWindowManager windows_;
  platform::ScopedWindowManager use_windows_{windows_};
  platform_linux::AtspiAccessibility accessibility_;
  platform::ScopedAccessibility use_accessibility_{accessibility_};
  SteppedClock clock_;
  tirnel::testing::CommandApp app_;
};

TEST_F(LearnDesktop, AWordCorrectedInTheEntryIsLearned) {
  paste("meet with jon tomorrow");
  auto [sender, receiver] = runtime::unbounded<state::LearnJob>();
  runtime::ScopedClock use_clock(clock_);  // the paste went by real time
  std::thread watcher([&, jobs = std::move(receiver)]() mutable {
    run_learn_thread(std::move(jobs), app_.app(), app_.data(), {});
  });

  state::begin_watch(sender, "meet with jon tomorrow", "docs", false, 0);
  ASSERT_TRUE(clock_.wait_for_sleeps(1));
  poll(350ms);
  // The user corrects the name in place.
  set_entry("meet with John tomorrow");
  for (int i = 0; i < 5; ++i) poll();

  EXPECT_THAT(settings_file(), ::testing::HasSubstr("\"John\""));
  EXPECT_THAT(app_.events("main"), ::testing::Contains("settings-changed"));

  // The message is sent: the field empties and the watch ends; then the thread.
  set_entry("");
  clock_.advance(400ms);
  sender.close();
  watcher.join();
}

}  // namespace
}  // namespace tirnel::learn
