// Reading and filling a real GTK form over AT-SPI: the order form test program in front, the
// real window manager, XTest keys and GTK's clipboard (served by a loop of this process, as
// in the program) as the process's services.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "paste/clipboard_paste.h"
#include "platform/clipboard.h"
#include "platform_linux/atspi_accessibility.h"
#include "platform_linux/desktop_input.h"
#include "support/entry_window.h"
#include "support/eventually.h"
#include "support/focus_report.h"
#include "task/form_fields.h"
#include "task/form_fill.h"
#include "task/form_thread.h"

// Last: the X11 headers define names (Status, None) that other headers use.
#include "support/clipboard_manager.h"
#include "support/slow_clipboard_owner.h"

namespace tirnel::task {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using testing::EntryWindow;

constexpr const char* users_text = "the user's own clipboard";

std::string clipboard_text() {
  auto read = platform::clipboard().read_text();
  return read && *read ? **read : "";
}

// The clipboard's text once it is `expected`, or what it held last after two seconds.
std::string clipboard_becomes(const std::string& expected) {
  std::string text;
  (void)testing::eventually([&] { return (text = clipboard_text()) == expected; }, 2s, 20ms);
  return text;
}

struct Described {
  std::string label, kind;
  friend bool operator==(const Described&, const Described&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Described& d) { return out << d.label << "/" << d.kind; }
};

// One form for the suite, read once it shows on the accessibility bus with its fields.
class FormOnDesktop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
    loop_ = new std::thread([] { gtk_main(); });
    services_ = new Services;
    form_ = new EntryWindow(EntryWindow::form_program(), true);
    ASSERT_TRUE(form_->ready()) << "the form got no focus\n" << tirnel::testing::focus_report();
    // In front and on the bus with its fields, twice in a row.
    int settled = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (settled < 2 && std::chrono::steady_clock::now() < deadline) {
      auto found = read_form_fields(services_->accessibility);
      settled = found && found->size() == 4 ? settled + 1 : 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(settled, 2) << "the form's fields never showed on the accessibility bus";
  }
  static void TearDownTestSuite() {
    delete services_;
    delete form_;
    if (loop_ == nullptr) return;
    g_idle_add(+[](gpointer) -> gboolean {
      gtk_main_quit();
      return G_SOURCE_REMOVE;
    }, nullptr);
    loop_->join();
    delete loop_;
  }
  void SetUp() override {
    ASSERT_NE(form_, nullptr);
    ASSERT_TRUE(form_->ready());
    form_->forget_seen();
  }

  // Whether the form reported `line` since the test began: read already on the way to a
  // command's answer, or arriving now.
  static bool reported(const std::string& line) {
    for (const std::string& seen : form_->seen())
      if (seen == line) return true;
    return form_->wait_for(line);
  }

  struct Services {
    platform_linux::DesktopInput input;
    platform_linux::AtspiAccessibility accessibility;
    platform::ScopedAccessibility use_accessibility{accessibility};
  };
  static inline Services* services_ = nullptr;
  static inline EntryWindow* form_ = nullptr;
  static inline std::thread* loop_ = nullptr;
};

TEST_F(FormOnDesktop, TheFormsFillableFieldsAreReadInOrderWithTheirLabels) {
  auto found = read_form_fields(services_->accessibility);
  ASSERT_TRUE(found) << found.error();
  std::vector<Described> fields;
  for (const auto& field : *found) fields.push_back({field.label, field.kind});
  // Not the locked member number, not the password.
  EXPECT_THAT(fields, ElementsAre(Described{"Full name", "text"}, Described{"E-mail", "text"},
                                  Described{"Town", "text"}, Described{"Plan", "choice"}));
  EXPECT_TRUE(found->at(2).filled);  // a town is there from the start
}

// GTK's drop-down keeps the keyboard focus in a button of its own that the bus does not
// show, so it refuses the focus and the fill skips it.
TEST_F(FormOnDesktop, TheFormThreadFillsTheEntriesAndPutsTheClipboardBack) {
  ASSERT_TRUE(platform::clipboard().write_text("the user's own clipboard", platform::ClipboardUse::keep));
  auto session = spawn_form_thread();
  ASSERT_TRUE(session) << session.error();
  ASSERT_EQ(session->fields.size(), 4u);
  auto filled = send_form_values(std::move(*session), {{0, "Ada Lovelace"}, {2, "Oslo"}, {3, "Team"}});
  ASSERT_TRUE(filled) << filled.error();
  EXPECT_EQ(*filled, 2u);
  EXPECT_TRUE(reported("text Full name=Ada Lovelace"));
  EXPECT_TRUE(reported("text Town=Oslo"));
  auto restored = platform::clipboard().read_text();
  ASSERT_TRUE(restored) << restored.error();
  EXPECT_EQ(*restored, "the user's own clipboard");
}

TEST_F(FormOnDesktop, AChoiceTakesItsOptionByNameAndAnEntryItsText) {
  auto found = read_form_fields(services_->accessibility);
  ASSERT_TRUE(found) << found.error();
  ASSERT_EQ(found->size(), 4u);
  EXPECT_TRUE(found->back().element->set_value("team"));
  EXPECT_TRUE(form_->wait_for("choice Team"));
  EXPECT_EQ(found->back().element->value(), "Team");
  EXPECT_FALSE(found->back().element->set_value("Enterprise"));
  EXPECT_TRUE(found->front().element->set_value("Grace Hopper"));
  EXPECT_TRUE(form_->wait_for("text Full name=Grace Hopper"));
}

// A form filled right after a dictation's paste, while the clipboard still holds the dictated
// text and waits to give the user's back: the user's is what the fill puts back.
TEST_F(FormOnDesktop, AFormFilledRightAfterAPastePutsTheUsersClipboardBack) {
  ASSERT_TRUE(platform::clipboard().write_text("the user's own clipboard", platform::ClipboardUse::keep));
  auto found = read_form_fields(services_->accessibility);
  ASSERT_TRUE(found) << found.error();
  ASSERT_TRUE(found->front().element->set_focus());
  ASSERT_TRUE(paste::paste_with_keys("dictated words", false));
  auto session = spawn_form_thread();
  ASSERT_TRUE(session) << session.error();
  auto filled = send_form_values(std::move(*session), {{0, "Ada Byron"}});
  ASSERT_TRUE(filled) << filled.error();
  EXPECT_TRUE(reported("text Full name=Ada Byron"));
  auto restored = platform::clipboard().read_text();
  ASSERT_TRUE(restored) << restored.error();
  EXPECT_EQ(*restored, "the user's own clipboard");
}

// A program slow to give what it copied: its text is saved first and comes back after the fill,
// whatever of its other formats came too late.
TEST_F(FormOnDesktop, TheTextOfASlowOwnerComesBackAfterTheFill) {
  const std::pair<std::chrono::milliseconds, std::vector<platform::ClipboardFormat>> owners[] = {
      {700ms, {{"text/html", "<b>own</b>"}, {"image/png", "png"}}},
      {900ms, {{"text/html", "<b>own</b>"}, {"image/png", "png"}, {"application/rtf", "{\\rtf1 own}"}}},
  };
  for (const auto& [delay, formats] : owners) {
    SCOPED_TRACE(std::to_string(delay.count()) + " ms late");
    testing::SlowClipboardOwner owner(users_text, formats, delay);
    ASSERT_TRUE(owner.owner());
    auto session = spawn_form_thread();
    ASSERT_TRUE(session) << session.error();
    const std::string name = "Ada " + std::to_string(delay.count());
    auto filled = send_form_values(std::move(*session), {{0, name}});
    ASSERT_TRUE(filled) << filled.error();
    EXPECT_TRUE(reported("text Full name=" + name));
    EXPECT_EQ(clipboard_becomes(users_text), users_text);
  }
}

// A clipboard manager that takes every new content over, each value and the user's text alike,
// ignoring the mark: the user's text is what it holds once the fill is over.
TEST_F(FormOnDesktop, BesideAManagerThatTakesEveryContentOverTheUsersTextComesBack) {
  testing::ClipboardManager manager(testing::ClipboardManager::Keeps::every_new_content);
  const FormValues fills[] = {{{0, "Ada Byron"}}, {{0, "Grace Hopper"}, {1, "grace@example.org"}}};
  for (const FormValues& values : fills) {
    SCOPED_TRACE(values.size());
    ASSERT_TRUE(platform::clipboard().write_text(users_text, platform::ClipboardUse::keep));
    ASSERT_EQ(clipboard_becomes(users_text), users_text);
    const int taken_before = manager.taken_over();
    auto session = spawn_form_thread();
    ASSERT_TRUE(session) << session.error();
    auto filled = send_form_values(std::move(*session), values);
    ASSERT_TRUE(filled) << filled.error();
    for (const auto& [position, value] : values) {
      EXPECT_TRUE(reported(std::string(position == 0 ? "text Full name=" : "text E-mail=") + value));
    }
    EXPECT_TRUE(testing::eventually([&] { return manager.taken_over() > taken_before + 1; }, 5s))
        << "the manager took no value over";
    EXPECT_EQ(clipboard_becomes(users_text), users_text);
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(clipboard_becomes(users_text), users_text) << "written over afterwards";
  }
}

// The quit comes once the first value is on the clipboard: the fill presses no key after
// that, into that field or the next, and the user's text is back.
TEST_F(FormOnDesktop, AQuitAtTheFirstValueEndsTheFillWithNoFurtherKey) {
  ASSERT_TRUE(platform::clipboard().write_text(users_text, platform::ClipboardUse::keep));
  auto session = spawn_form_thread();
  ASSERT_TRUE(session) << session.error();
  auto fill = std::async(std::launch::async, [session = std::move(*session)]() mutable {
    return send_form_values(std::move(session), {{0, "Ada Quit"}, {1, "ada@example.org"}, {2, "Trondheim"}});
  });
  ASSERT_TRUE(testing::eventually([] { return clipboard_text() == "Ada Quit"; }, 20s))
      << "the first value never went on the clipboard";
  {
    const paste::LendingStopped stopped;
    paste::restore_pending_clipboard();
    const FillResult filled = fill.get();
    ASSERT_FALSE(filled);
    EXPECT_EQ(filled.error(), "Tirnel is quitting, so nothing was pasted.");
    EXPECT_EQ(clipboard_text(), users_text);
  }
  // Keys already out into the first field may still arrive; none go further.
  EXPECT_FALSE(form_->wait_until([](const std::string& line) {
    return (line.starts_with("key ") && !line.starts_with("key Full name ")) || line.starts_with("text E-mail=") ||
           line.starts_with("text Town=");
  }, 500ms)) << "the fill went on after the quit: " << ::testing::PrintToString(form_->seen());
}

}  // namespace
}  // namespace tirnel::task
