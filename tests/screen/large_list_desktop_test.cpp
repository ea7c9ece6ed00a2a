// Reading a window whose list holds 20,000 rows, in another program over AT-SPI: the walk
// stops at its limit of 5,000 elements, keeps what it read, and holds the focused entry.

#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/linux/atspi_accessibility.h"
#include "platform/linux/x11_window_manager.h"
#include "screen/element_walk.h"
#include "screen/foreground_root.h"
#include "support/entry_window.h"

namespace tirnel::screen {
namespace {

using namespace std::chrono_literals;
using testing::EntryWindow;

TEST(LargeListDesktop, TheWalkStopsAtItsLimitAndHoldsTheFocusedEntry) {
  EntryWindow list(EntryWindow::list_program(), true, {"20000"});
  ASSERT_TRUE(list.ready()) << "the list got no focus";
  platform::X11WindowManager windows;
  platform::ScopedWindowManager use_windows{windows};
  platform::AtspiAccessibility accessibility;
  platform::ScopedAccessibility use_accessibility{accessibility};

  // Until the program shows on the bus, by its focused entry.
  const auto give_up = std::chrono::steady_clock::now() + 60s;
  std::unique_ptr<platform::AccessibleElement> focused;
  while (!focused && std::chrono::steady_clock::now() < give_up) {
    focused = accessibility.focused_element();
    if (!focused) std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(focused) << "the focused entry never showed";
  EXPECT_EQ(focused->name(), "Search");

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
  EXPECT_EQ(named("Row 20000"), elements.end()) << "the walk went past its limit";
}

}  // namespace
}  // namespace tirnel::screen
