// Reading a window whose list holds tens of thousands of rows, in another program over
// AT-SPI: the screen's walk stops at its limit of 5,000 elements, keeps what it read and
// holds the focused entry, and the focused element is found. It is not among the screen's
// desktop tests, which fork their program before the process touches the desktop.

#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "platform_linux/atspi_accessibility.h"
#include "platform_linux/x11_window_manager.h"
#include "screen/element_walk.h"
#include "screen/foreground_root.h"
#include "support/atspi_search.h"
#include "support/entry_window.h"

namespace tirnel::screen {
namespace {

using namespace std::chrono_literals;
using testing::EntryWindow;

class LargeListDesktop : public ::testing::TestWithParam<int> {};

TEST_P(LargeListDesktop, TheWalkStopsAtItsLimitAndHoldsTheFocusedEntry) {
  const int rows = GetParam();
  EntryWindow list(EntryWindow::list_program(), true, {std::to_string(rows)});
  ASSERT_TRUE(list.ready()) << "the list got no focus";
  platform_linux::X11WindowManager windows;
  platform::ScopedWindowManager use_windows{windows};
  platform_linux::AtspiAccessibility accessibility;
  platform::ScopedAccessibility use_accessibility{accessibility};

  // Until the program shows its entry's focus on the bus, asked straight of the registry.
  ASSERT_TRUE(accessibility.available());
  const auto give_up = std::chrono::steady_clock::now() + 30s;
  AtspiAccessible* entry = nullptr;
  while (entry == nullptr && std::chrono::steady_clock::now() < give_up) {
    entry = tirnel::testing::find_in_program(list.pid(), [](AtspiAccessible* element) {
      return atspi_accessible_get_role(element, nullptr) == ATSPI_ROLE_TEXT;
    });
    if (entry == nullptr) std::this_thread::sleep_for(50ms);
  }
  ASSERT_NE(entry, nullptr) << "the entry never showed on the bus";
  auto entry_focused = [entry] {
    AtspiStateSet* states = atspi_accessible_get_state_set(entry);
    const bool focused = atspi_state_set_contains(states, ATSPI_STATE_FOCUSED);
    g_object_unref(states);
    return focused;
  };
  while (!entry_focused() && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(50ms);
  g_object_unref(entry);

  auto opened = foreground_root();
  ASSERT_TRUE(opened) << opened.error();

  const auto elements = collect_elements(*opened->root, opened->condition, opened->window_rect);
  EXPECT_LE(elements.size(), 5000u);
  auto named = [&](const std::string& name) {
    return std::find_if(elements.begin(), elements.end(), [&](const ScreenElement& e) { return e.name == name; });
  };
  const auto search = named("Search");
  ASSERT_NE(search, elements.end()) << "the walk of " << elements.size() << " elements lost the focused entry";
  EXPECT_TRUE(search->focused);
  EXPECT_NE(named("Row 1"), elements.end());
  EXPECT_EQ(named("Row " + std::to_string(rows)), elements.end()) << "the walk went past its limit";

  const auto focused = accessibility.focused_element();
  ASSERT_TRUE(focused) << "no focused element";
  EXPECT_EQ(focused->name(), "Search");
}

INSTANTIATE_TEST_SUITE_P(Rows, LargeListDesktop, ::testing::Values(20'000, 100'000));

}  // namespace
}  // namespace tirnel::screen
