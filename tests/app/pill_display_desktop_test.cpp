// The built program's pill on displays of either colour depth a user's X server may have,
// without a compositor: a reminder that is due when the program starts shows as the pill's
// bar, so the window takes the bar's rounded shape. Each depth gets an X server of its own.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "support/command_output.h"
#include "support/private_display.h"
#include "support/signed_in_tirnel.h"
#include "support/temp_dir.h"

// Last: the X11 headers define names (Status, None) that other headers use.
#include "support/bounding_shape.h"

namespace tirnel::testing {
namespace {

using namespace std::chrono_literals;

// The window's bounding shape on the display that DISPLAY names.
WindowShape shape_of(const std::string& window) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return {};
  const WindowShape shape = bounding_shape(display, std::stoul(window, nullptr, 16));
  XCloseDisplay(display);
  return shape;
}

// The program reads its reminders 15 s after it starts, so both depths' programs are started
// before either case waits: the two waits overlap.
class PillOnADisplayOfDepth : public ::testing::TestWithParam<int> {
 protected:
  struct OnADisplay {
    explicit OnADisplay(int depth) : display(depth) {}
    PrivateDisplay display;
    SignedInTirnel tirnel;
    std::string pill;
    std::string failure;
  };

  static void SetUpTestSuite() {
    for (const int depth : kDepths) {
      auto on = std::make_unique<OnADisplay>(depth);
      start(*on, depth);
      started_.emplace(depth, std::move(on));
    }
  }
  // The displays are given up in the opposite order, each naming again the one it found.
  static void TearDownTestSuite() {
    for (auto depth = std::rbegin(kDepths); depth != std::rend(kDepths); ++depth) started_.erase(*depth);
  }

  // Each display is named while its program starts, which shows a reminder that fell due a
  // minute ago; the failure of the start is kept for its case.
  static void start(OnADisplay& on, int depth) {
    if (!on.display.ready()) {
      on.failure = on.display.log();
      return;
    }
    if (command_output("xdpyinfo").find(fmt::format("depth of root window:    {} planes", depth)) == std::string::npos) {
      on.failure = "the display has another depth";
      return;
    }
    const auto due = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch() - 1min)
                         .count();
    write_file(on.tirnel.data_folder() / "reminders.json",
               fmt::format(R"([{{"id":{},"at":{},"text":"Water the plants"}}])", due, due));
    if (!on.tirnel.start({}, {"--background"}, "pill")) {
      on.failure = on.tirnel.report();
      return;
    }
    on.pill = windows_of(on.tirnel.pid()).at("pill");
  }

  static constexpr int kDepths[] = {16, 24};
  static inline std::map<int, std::unique_ptr<OnADisplay>> started_;
};

TEST_P(PillOnADisplayOfDepth, ShowsADueReminderAsItsBar) {
  OnADisplay& on = *started_.at(GetParam());
  ASSERT_EQ(on.failure, "");
  setenv("DISPLAY", on.display.name().c_str(), 1);

  // The bar of the 640 x 120 window is 48 high, 12 above its bottom, and centred.
  WindowShape bar;
  EXPECT_TRUE(pump_until([&] { return (bar = shape_of(on.pill)).rectangles > 0; }, 45s))
      << "the pill's window shows nothing\n" << on.tirnel.report();
  EXPECT_EQ(std::vector<int>({bar.y, bar.height}), std::vector<int>({60, 48}));
  EXPECT_GT(bar.width, 100);
  EXPECT_LE(std::abs(2 * bar.x + bar.width - 640), 1) << bar.x << " + " << bar.width;
}

INSTANTIATE_TEST_SUITE_P(Depths, PillOnADisplayOfDepth, ::testing::Values(16, 24),
                         [](const auto& depth) { return std::to_string(depth.param) + "Bits"; });

}  // namespace
}  // namespace tirnel::testing
