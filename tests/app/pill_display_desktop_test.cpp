// The built program's pill on displays of either colour depth a user's X server may have,
// without a compositor: a reminder that is due when the program starts shows as the pill's
// bar, so the window takes the bar's rounded shape. Each depth gets an X server of its own.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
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
BoundingShape shape_of(const std::string& window) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return {};
  const BoundingShape shape = bounding_shape(display, std::stoul(window, nullptr, 16));
  XCloseDisplay(display);
  return shape;
}

class PillOnADisplayOfDepth : public ::testing::TestWithParam<int> {};

TEST_P(PillOnADisplayOfDepth, ShowsADueReminderAsItsBar) {
  PrivateDisplay display(GetParam());
  ASSERT_TRUE(display.ready()) << display.log();
  ASSERT_NE(command_output("xdpyinfo").find(fmt::format("depth of root window:    {} planes", GetParam())),
            std::string::npos);
  SignedInTirnel tirnel;
  const auto due = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch() - 1min)
                       .count();
  write_file(tirnel.data_folder() / "reminders.json",
             fmt::format(R"([{{"id":{},"at":{},"text":"Water the plants"}}])", due, due));
  ASSERT_TRUE(tirnel.start({}, {"--background"}, "pill")) << tirnel.report();
  const std::string pill = windows_of(tirnel.pid()).at("pill");

  // The reminders are looked at 15 s after the start. The bar of the 640 x 120 window is 48
  // high, 12 above its bottom, and centred.
  BoundingShape bar;
  EXPECT_TRUE(pump_until([&] { return (bar = shape_of(pill)).rectangles > 0; }, 45s))
      << "the pill's window shows nothing\n" << tirnel.report();
  EXPECT_EQ(std::vector<int>({bar.y, bar.height}), std::vector<int>({60, 48}));
  EXPECT_GT(bar.width, 100);
  EXPECT_LE(std::abs(2 * bar.x + bar.width - 640), 1) << bar.x << " + " << bar.width;
  tirnel.stop();
}

INSTANTIATE_TEST_SUITE_P(Depths, PillOnADisplayOfDepth, ::testing::Values(16, 24),
                         [](const auto& depth) { return std::to_string(depth.param) + "Bits"; });

}  // namespace
}  // namespace tirnel::testing
