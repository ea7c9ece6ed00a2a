// Where the pill goes on its monitor, and what placing it does to the window.

#include <gtest/gtest.h>

#include "main/shell_context.h"
#include "pill/pill_position.h"
#include "pill/place_pill.h"
#include "shell/app.h"
#include "shell/headless_host.h"

namespace tirnel::pill {
namespace {

using shell::Monitor;
using shell::PhysicalPosition;
using shell::PhysicalSize;

TEST(PillPosition, CentredAbove24LogicalPixels) {
  struct Case {
    Monitor monitor;
    PhysicalSize pill;
    PhysicalPosition expected;
  };
  for (const Case& c : std::vector<Case>{
           // 1920 x 1080 with a 48-pixel taskbar at the bottom.
           {{{0, 0}, {1920, 1032}, 1.0}, {640, 120}, {640, 888}},
           {{{0, 0}, {1920, 1032}, 1.25}, {800, 150}, {560, 1032 - 150 - 30}},
           {{{0, 0}, {2880, 1560}, 1.5}, {960, 180}, {960, 1560 - 180 - 36}},
           {{{0, 0}, {3840, 2064}, 2.0}, {1280, 240}, {1280, 2064 - 240 - 48}},
           // 24 x 1.75 = 42 exactly; 24 x 1.1 = 26.4 cut to 26.
           {{{0, 0}, {1000, 1000}, 1.75}, {100, 100}, {450, 858}},
           {{{0, 0}, {1000, 1000}, 1.1}, {100, 100}, {450, 874}},
           // A second monitor to the right, with its panel at the top.
           {{{1920, 40}, {1280, 984}, 1.0}, {640, 120}, {1920 + 320, 40 + 984 - 120 - 24}},
           // Odd difference: the halving cuts toward zero.
           {{{0, 0}, {1001, 500}, 1.0}, {640, 120}, {180, 356}},
           // Wider than the work area: left of it, also cut toward zero.
           {{{0, 0}, {600, 500}, 1.0}, {641, 120}, {-20, 356}},
           {{{-1280, 0}, {1280, 1024}, 1.0}, {640, 120}, {-960, 880}},
       }) {
    EXPECT_EQ(pill_position(c.monitor, c.pill), c.expected)
        << c.monitor.work_size.width << "x" << c.monitor.work_size.height << " @" << c.monitor.scale;
  }
}

class PlacePill : public ::testing::Test {
 protected:
  PlacePill() {
    auto fake = std::make_unique<shell::HeadlessHost>();
    host = fake.get();
    app = std::make_unique<shell::App>(main::build_shell_context(), std::move(fake), nullptr);
    pill = *app->create_window(*app->context().window("pill"));
  }
  shell::HeadlessHost* host;
  std::unique_ptr<shell::App> app;
  shell::HostWindow* pill;
};

TEST_F(PlacePill, MovesAndMakesAClickThroughToolWindow) {
  host->monitor = Monitor{{0, 0}, {2880, 1560}, 1.5};
  ASSERT_TRUE(place_pill(*pill));
  const shell::HeadlessWindowState& state = host->windows.at("pill");
  EXPECT_EQ(state.position, (PhysicalPosition{960, 1560 - 180 - 36}));
  EXPECT_TRUE(state.ignores_cursor);
  EXPECT_TRUE(state.tool_window);
}

TEST_F(PlacePill, WithoutAMonitorItStaysButStillLetsClicksThrough) {
  host->monitor.reset();
  ASSERT_TRUE(place_pill(*pill));
  const shell::HeadlessWindowState& state = host->windows.at("pill");
  EXPECT_FALSE(state.position.has_value());
  EXPECT_TRUE(state.ignores_cursor);
  EXPECT_TRUE(state.tool_window);
}

TEST_F(PlacePill, AFailedMonitorQueryFailsAndChangesNothing) {
  host->fail_monitor_query = "no display";
  auto placed = place_pill(*pill);
  ASSERT_FALSE(placed);
  EXPECT_EQ(placed.error(), "no display");
  const shell::HeadlessWindowState& state = host->windows.at("pill");
  EXPECT_FALSE(state.position.has_value());
  EXPECT_FALSE(state.ignores_cursor);
  EXPECT_FALSE(state.tool_window);
}

}  // namespace
}  // namespace tirnel::pill
