// Screen reading and clicking against a real GTK program over AT-SPI. The program is this
// test executable forked before anything of the desktop is touched: a sign-up form with an
// in-window dialog, buttons, a check box, a list, an entry, a password entry and a text
// view. It reports what happens to it on a pipe. The window in front, the pointer and the
// click are the real X11 ones.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <atspi/atspi.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "json/writer.h"
#include "platform_linux/atspi_accessibility.h"
#include "platform_linux/x11_window_manager.h"
#include "platform_linux/xtest_injection.h"
#include "screen/clicking.h"
#include "screen/workers.h"
#include "support/entry_window.h"
#include "support/eventually.h"
#include "support/focus_report.h"

namespace tirnel::screen {
namespace {

using ::testing::HasSubstr;

using namespace std::chrono_literals;

constexpr const char* form_title = "Sign-up form";

int report_fd = -1;

void report(const std::string& line) {
  const std::string text = line + "\n";
  (void)!::write(report_fd, text.data(), text.size());
}

GtkWidget* labelled(GtkWidget* box, const char* label_text, GtkWidget* field) {
  GtkWidget* label = gtk_label_new(label_text);
  gtk_label_set_mnemonic_widget(GTK_LABEL(label), field);
  gtk_box_pack_start(GTK_BOX(box), label, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), field, FALSE, FALSE, 0);
  return field;
}

// This program as seen from inside: its own window in front, on a thread of its own as the
// screen workers run.
void check_self_in_front() {
  platform_linux::X11WindowManager windows;
  platform::ScopedWindowManager use_windows(windows);
  platform_linux::AtspiAccessibility accessibility;
  platform::ScopedAccessibility use_accessibility(accessibility);
  auto snapshot = run_snapshot();
  report("self: " + (snapshot ? std::string("a snapshot") : snapshot.error()));
}

[[noreturn]] void run_form() {
  ::unsetenv("NO_AT_BRIDGE");
  gtk_init(nullptr, nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), form_title);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  gtk_container_add(GTK_CONTAINER(window), box);

  GtkWidget* heading = gtk_label_new("Create your account");
  gtk_box_pack_start(GTK_BOX(box), heading, FALSE, FALSE, 0);
  GtkWidget* name = labelled(box, "Full name", gtk_entry_new());
  gtk_entry_set_text(GTK_ENTRY(name), "Ada Lovelace");
  GtkWidget* password = labelled(box, "Password", gtk_entry_new());
  gtk_entry_set_visibility(GTK_ENTRY(password), FALSE);
  gtk_entry_set_text(GTK_ENTRY(password), "hunter2");
  g_signal_connect(password, "focus-in-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
                     report("focus: password");
                     return FALSE;
                   }),
                   nullptr);

  GtkWidget* subscribe = gtk_check_button_new_with_label("Subscribe to news");
  g_signal_connect(subscribe, "toggled", G_CALLBACK(+[](GtkToggleButton* b, gpointer) {
                     report(std::string("subscribe: ") + (gtk_toggle_button_get_active(b) ? "on" : "off"));
                   }),
                   nullptr);
  gtk_box_pack_start(GTK_BOX(box), subscribe, FALSE, FALSE, 0);

  GtkWidget* list = gtk_list_box_new();
  for (const char* plan : {"Free plan", "Team plan", "Business plan"}) {
    GtkWidget* row = gtk_list_box_row_new();
    gtk_container_add(GTK_CONTAINER(row), gtk_label_new(plan));
    atk_object_set_name(gtk_widget_get_accessible(row), plan);
    gtk_list_box_insert(GTK_LIST_BOX(list), row, -1);
  }
  gtk_box_pack_start(GTK_BOX(box), list, FALSE, FALSE, 0);

  GtkWidget* view = gtk_text_view_new();
  gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)),
                           "Terms of use.\n\nBe  kind\tto each other.", -1);
  gtk_widget_set_size_request(view, 400, 120);
  gtk_box_pack_start(GTK_BOX(box), view, FALSE, FALSE, 0);

  GtkWidget* submit = gtk_button_new_with_label("Submit");
  g_signal_connect(submit, "clicked", G_CALLBACK(+[](GtkButton*, gpointer) { report("clicked: Submit"); }), nullptr);
  gtk_box_pack_start(GTK_BOX(box), submit, FALSE, FALSE, 0);
  GtkWidget* later = gtk_button_new_with_label("Submit later");
  g_signal_connect(later, "clicked", G_CALLBACK(+[](GtkButton*, gpointer) { report("clicked: Submit later"); }),
                   nullptr);
  gtk_box_pack_start(GTK_BOX(box), later, FALSE, FALSE, 0);

  // A dialog drawn inside the window, as web pages draw theirs.
  GtkWidget* dialog = gtk_frame_new(nullptr);
  atk_object_set_role(gtk_widget_get_accessible(dialog), ATK_ROLE_DIALOG);
  GtkWidget* confirm = gtk_button_new_with_label("Accept cookies");
  gtk_container_add(GTK_CONTAINER(dialog), confirm);
  gtk_box_pack_start(GTK_BOX(box), dialog, FALSE, FALSE, 0);

  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  // Asked for by the test once the registry lists this program.
  g_unix_signal_add(SIGUSR1, +[](gpointer) -> gboolean {
    std::thread(check_self_in_front).detach();
    return G_SOURCE_CONTINUE;
  }, nullptr);
  gtk_main();
  ::_exit(0);
}

class ScreenDesktop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    child_ = ::fork();
    ASSERT_GE(child_, 0);
    if (child_ == 0) {
      ::close(fds[0]);
      report_fd = fds[1];
      run_form();
    }
    ::close(fds[1]);
    reports_ = fds[0];
    accessibility_ = new platform_linux::AtspiAccessibility;
    windows_ = new platform_linux::X11WindowManager;
    injection_ = new platform_linux::XTestInjection;
  }

  static void TearDownTestSuite() {
    delete injection_;
    delete windows_;
    delete accessibility_;
    ::kill(child_, SIGTERM);
    ::waitpid(child_, nullptr, 0);
    ::close(reports_);
  }

  ScreenDesktop() {
    // Wait for the form in front and in the registry, by its process, instead of for a time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      const auto front = windows_->foreground_window();
      if (front && windows_->window_process_id(*front) == static_cast<std::uint32_t>(child_)) {
        auto root = accessibility_->window_element(*front);
        if (root) {
          auto found = root->find_all(platform::Condition::of_type(platform::control_type::button), 100);
          if (found && found->size() >= 3) return;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "the form never came in front and into the accessibility registry";
  }

  // The next line the program reports with `prefix`, waiting at most ten seconds for it.
  static std::string next_report(const std::string& prefix) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (true) {
      const auto newline = pending_.find('\n');
      if (newline != std::string::npos) {
        std::string line = pending_.substr(0, newline);
        pending_.erase(0, newline + 1);
        if (line.starts_with(prefix)) return line;
        continue;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return "(nothing reported)";
      pollfd wait{reports_, POLLIN, 0};
      if (::poll(&wait, 1, static_cast<int>(left.count())) <= 0) return "(nothing reported)";
      char buffer[512];
      const ssize_t got = ::read(reports_, buffer, sizeof buffer);
      if (got <= 0) return "(nothing reported)";
      pending_.append(buffer, static_cast<std::size_t>(got));
    }
  }

  static inline pid_t child_ = -1;
  static inline int reports_ = -1;
  static inline std::string pending_;
  static inline platform_linux::AtspiAccessibility* accessibility_ = nullptr;
  static inline platform_linux::X11WindowManager* windows_ = nullptr;
  static inline platform_linux::XTestInjection* injection_ = nullptr;
  platform::ScopedWindowManager use_windows_{*windows_};
  platform::ScopedAccessibility use_accessibility_{*accessibility_};
  platform::ScopedKeyInjection use_injection_{*injection_};
};

std::vector<std::string> described(const ScreenSnapshot& snapshot) {
  std::vector<std::string> out;
  for (const auto& item : snapshot.items)
    out.push_back(item.role + ":" + item.name + (item.value ? "=" + *item.value : ""));
  return out;
}

TEST_F(ScreenDesktop, TheSnapshotListsTheFormsControlsWithoutThePassword) {
  auto snapshot = run_snapshot();
  ASSERT_TRUE(snapshot) << snapshot.error();
  EXPECT_EQ(snapshot->title, form_title);
  const auto items = described(*snapshot);
  ASSERT_FALSE(items.empty());
  EXPECT_EQ(items.front(), "button:Accept cookies");  // the dialog's contents come first
  EXPECT_THAT(items, ::testing::IsSupersetOf({"text:Create your account", "text field:Full name=Ada Lovelace",
                                              "text field:Password", "checkbox:Subscribe to news",
                                              "list item:Free plan", "list item:Team plan", "button:Submit",
                                              "button:Submit later"}));
  EXPECT_THAT(json::dump(snapshot_json(*snapshot)), ::testing::Not(HasSubstr("hunter2")));
}

TEST_F(ScreenDesktop, ClickingByNameReachesTheButtonsHandler) {
  auto clicked = run_click_by_name("submit");
  ASSERT_TRUE(clicked) << clicked.error();
  EXPECT_EQ(*clicked, "Submit");
  EXPECT_EQ(next_report("clicked: "), "clicked: Submit");
}

TEST_F(ScreenDesktop, ClickingASnapshotItemTogglesTheCheckBox) {
  auto snapshot = run_snapshot();
  ASSERT_TRUE(snapshot) << snapshot.error();
  const ScreenItem* box = nullptr;
  for (const auto& item : snapshot->items)
    if (item.role == "checkbox") box = &item;
  ASSERT_NE(box, nullptr);
  ASSERT_TRUE(run_click_element(*box));
  EXPECT_EQ(next_report("subscribe: "), "subscribe: on");
}

TEST_F(ScreenDesktop, FocusingAFieldPutsTheKeyboardIntoTheEntry) {
  auto snapshot = run_snapshot();
  ASSERT_TRUE(snapshot) << snapshot.error();
  const ScreenItem* password = nullptr;
  for (const auto& item : snapshot->items)
    if (item.role == "text field" && item.name == "Password") password = &item;
  ASSERT_NE(password, nullptr);
  EXPECT_FALSE(password->focused);  // the window starts in its first entry
  auto focused = run_focus_field(*password);
  ASSERT_TRUE(focused) << focused.error();
  EXPECT_EQ(next_report("focus: "), "focus: password");
}

TEST_F(ScreenDesktop, AMouseClickAtAPointPressesWhatIsThereAndPutsThePointerBack) {
  auto snapshot = run_snapshot();
  ASSERT_TRUE(snapshot) << snapshot.error();
  const ScreenItem* later = nullptr;
  for (const auto& item : snapshot->items)
    if (item.name == "Submit later") later = &item;
  ASSERT_NE(later, nullptr);
  const platform::Point before{3, 4};
  const platform::MouseInput park{platform::MouseInput::Kind::move_to, before.x, before.y};
  injection_->send_mouse({&park, 1});
  click_at((later->rect.left + later->rect.right) / 2, (later->rect.top + later->rect.bottom) / 2);
  EXPECT_EQ(next_report("clicked: "), "clicked: Submit later");
  EXPECT_EQ(windows_->cursor_position(), before);
}

TEST_F(ScreenDesktop, TheFocusedElementIsTheEntryWithItsText) {
  auto snapshot = run_snapshot();
  ASSERT_TRUE(snapshot) << snapshot.error();
  auto name = std::ranges::find_if(snapshot->items, [](const ScreenItem& item) {
    return item.role == "text field" && item.name == "Full name";
  });
  ASSERT_NE(name, snapshot->items.end());
  ASSERT_TRUE(run_focus_field(*name));
  // GTK marks a widget focused only while its window holds the input focus, and the focus
  // request also asks the window manager to activate the window, which it does a moment later.
  std::unique_ptr<platform::AccessibleElement> focused;
  ASSERT_TRUE(testing::eventually([&] { return (focused = accessibility_->focused_element()) != nullptr; }, 5s))
      << tirnel::testing::focus_report();
  EXPECT_EQ(focused->control_type(), platform::control_type::edit);
  ASSERT_TRUE(focused->has_text());
  EXPECT_EQ(focused->text_range(0, 3), "Ada");
  EXPECT_TRUE(focused->selection_start().has_value());
}

TEST_F(ScreenDesktop, ReadingAloudReadsTheTextView) {
  auto text = run_read_text();
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, "Terms of use. Be kind to each other.");
}

TEST_F(ScreenDesktop, TheProgramsOwnWindowInFrontIsRefused) {
  ::kill(child_, SIGUSR1);
  EXPECT_EQ(next_report("self: "), "self: Tirnel itself is in front.");
}

// Clicking the button of a web page that the click itself keeps busy, as a screen task's
// click step does: the page (tests/programs/page_window.cpp, in a WebKitGTK window) carries
// out a press before it answers it, and answers after libatspi has stopped waiting. This
// suite comes after the form's, which forks before anything of the desktop is touched.
class BusyPage : public ::testing::Test {
 protected:
  // libatspi waits up to 15 s for the programs it met in the last 15 s, and 800 ms for the
  // others, among which a user's browser soon is. Its defaults come back afterwards.
  static void SetUpTestSuite() { atspi_set_timeout(800, 0); }
  static void TearDownTestSuite() { atspi_set_timeout(800, 15000); }

  // The page's Order button in the snapshot of the window in front, once the page shows it;
  // else what the last snapshot held.
  static runtime::Result<ScreenItem> order_button() {
    runtime::Result<ScreenItem> found = runtime::fail(std::string("no snapshot"));
    (void)testing::eventually(
        [&] {
          auto snapshot = run_snapshot();
          if (!snapshot) {
            found = runtime::fail(snapshot.error());
            return false;
          }
          for (const ScreenItem& item : snapshot->items)
            if (item.role == "button" && item.name == "Order") {
              found = item;
              return true;
            }
          found = runtime::fail("no Order button in " + json::dump(snapshot_json(*snapshot)));
          return false;
        },
        20s, 50ms);
    return found;
  }

  platform_linux::X11WindowManager windows_;
  platform_linux::AtspiAccessibility accessibility_;
  platform_linux::XTestInjection injection_;
  platform::ScopedWindowManager use_windows_{windows_};
  platform::ScopedAccessibility use_accessibility_{accessibility_};
  platform::ScopedKeyInjection use_injection_{injection_};
};

TEST_F(BusyPage, AClickAnsweredLateIsDoneOnceAndNotClickedAgainAnotherWay) {
  // Well past the 800 ms.
  testing::EntryWindow page(testing::EntryWindow::page_program(), true, {"2000"});
  ASSERT_TRUE(page.ready()) << "the page's window got no focus";
  const runtime::Result<ScreenItem> order = order_button();
  ASSERT_TRUE(order) << order.error();

  const auto clicked = run_click_element(*order);
  ASSERT_TRUE(clicked) << clicked.error();
  ASSERT_TRUE(page.wait_for("clicked Order", 20s));
  // Whatever else reached the page before this was handled before its answer.
  ASSERT_TRUE(page.command("settle", "settled"));
  EXPECT_EQ(std::ranges::count(page.seen(), std::string("clicked Order")), 1) << "the button was clicked again";
}

}  // namespace
}  // namespace tirnel::screen
