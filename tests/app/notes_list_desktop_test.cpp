// The built tirnel's Notes view over a long list of stored meetings, read as an accessibility
// client reads it: the cards below the fold, which the page does not lay out, are named as
// those on screen. Signed in through the keyring; one tirnel for the group.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <atspi/atspi.h>
#include <gdk/gdk.h>
#include <fmt/format.h>

#include "support/atspi_search.h"
#include "support/signed_in_tirnel.h"

namespace tirnel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Child processes run in real time; this bound only stops a broken run from hanging.
constexpr auto list_patience = 30s;
constexpr int meetings = 40;

std::string title_of(int meeting) { return fmt::format("Planning {:02}", meeting); }

class NotesList : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(gdk_init_check(nullptr, nullptr)) << "no display";
    tirnel_ = new SignedInTirnel;
    const fs::path notes = tirnel_->data_folder() / "notes";
    fs::create_directories(notes);
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    for (int meeting = 1; meeting <= meetings; ++meeting) {
      const long long id = now - meeting * 1'800'000LL;
      write_file(notes / fmt::format("{}.json", id),
                 fmt::format(R"({{"id": {}, "kind": "meeting", "title": "{}", "seconds": 1800}})", id, title_of(meeting)));
    }
    ASSERT_TRUE(tirnel_->start()) << "no main window";
    pid_ = tirnel_->pid();
  }
  static void TearDownTestSuite() { delete tirnel_; }

  // The names of the program's push buttons, read afresh.
  static std::vector<std::string> button_names() {
    std::vector<std::string> names;
    AtspiAccessible* none = find_in_program(pid_, [&](AtspiAccessible* element) {
      if (atspi_accessible_get_role(element, nullptr) == ATSPI_ROLE_PUSH_BUTTON) {
        gchar* name = atspi_accessible_get_name(element, nullptr);
        names.emplace_back(name != nullptr ? name : "");
        g_free(name);
      }
      return false;
    });
    if (none != nullptr) g_object_unref(none);
    return names;
  }

  // The titles of the meetings that no button's name begins with.
  static std::vector<std::string> unnamed_cards() {
    const std::vector<std::string> names = button_names();
    std::vector<std::string> missing;
    for (int meeting = 1; meeting <= meetings; ++meeting) {
      bool named = false;
      for (const std::string& name : names) named = named || name.starts_with(title_of(meeting));
      if (!named) missing.push_back(title_of(meeting));
    }
    return missing;
  }

  static inline SignedInTirnel* tirnel_ = nullptr;
  static inline pid_t pid_ = -1;
};

TEST_F(NotesList, EveryCardIsNamedWhetherItIsOnScreenOrNot) {
  ASSERT_TRUE(pump_until([] { return press_button(pid_, "Notes"); }, list_patience))
      << "no Notes entry; " << tirnel_->report();
  // The first card is on screen, the last far below the fold.
  ASSERT_TRUE(pump_until([] { return shows(pid_, name_begins(ATSPI_ROLE_PUSH_BUTTON, title_of(1))); }, list_patience))
      << describe_program(pid_);
  std::vector<std::string> missing;
  EXPECT_TRUE(pump_until([&] { return (missing = unnamed_cards()).empty(); }, list_patience))
      << missing.size() << " cards without their name, the first " << missing.front() << "; "
      << describe_program(pid_);
}

}  // namespace
}  // namespace tirnel::testing
