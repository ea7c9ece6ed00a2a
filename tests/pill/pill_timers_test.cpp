// The switch that lets clicks through the pill, the timers that flip it back after a notice
// (on the virtual clock), and the main-window helper.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "pill/click_through.h"
#include "pill/set_pill_clickable.h"
#include "pill/show_main_window.h"
#include "runtime/virtual_clock.h"
#include "support/command_app.h"
#include "support/process_log.h"

namespace tirnel::pill {
namespace {

using namespace std::chrono_literals;

class PillTimers : public ::testing::Test {
 protected:
  // Moves the clock on and runs what the timers handed to the event loop.
  void advance(runtime::Duration duration) {
    clock.advance(duration);
    app.host().drain();
  }
  bool clickable() { return !app.host().windows.at("pill").ignores_cursor; }
  void make_clickable() {
    set_pill_clickable(app.app(), true);
    ASSERT_TRUE(clickable());
  }
  void dictation_at(runtime::SteadyTime time) { *app.state().last_dictation.lock() = state::LastDictation{.time = time}; }
  void kept_at(runtime::SteadyTime time) { *app.state().kept.lock() = state::KeptDictation{.kept_at = time}; }

  runtime::VirtualClock clock;
  runtime::ScopedClock installed{clock};
  testing::CommandApp app;
};

TEST_F(PillTimers, DoneLeavesTheClickForANewerDictation) {
  make_clickable();
  const runtime::SteadyTime first = clock.steady_now();
  dictation_at(first);
  click_through_after_done(app.app(), first);
  advance(2s);
  const runtime::SteadyTime second = clock.steady_now();
  dictation_at(second);
  click_through_after_done(app.app(), second);
  advance(3500ms - 1ns);
  EXPECT_TRUE(clickable());
  advance(1ns);  // the first timer finds another dictation
  EXPECT_TRUE(clickable());
  advance(2s);
  EXPECT_FALSE(clickable());
}

TEST_F(PillTimers, DoneWithoutAnyLastDictationDoesNothing) {
  make_clickable();
  click_through_after_done(app.app(), clock.steady_now());
  advance(done_notice_time);
  EXPECT_TRUE(clickable());
}

TEST_F(PillTimers, LearnedNoticesClickThroughUnconditionally) {
  make_clickable();
  click_through_after_word(app.app());
  advance(3s);
  click_through_after_habit(app.app());
  advance(2s);  // the first timer, while the second notice is still shown
  EXPECT_FALSE(clickable());
  make_clickable();
  advance(3s - 1ns);
  EXPECT_TRUE(clickable());
  advance(1ns);
  EXPECT_FALSE(clickable());
}

TEST_F(PillTimers, RescueRetriedAndFailedAgain) {
  make_clickable();
  const runtime::SteadyTime kept_first = clock.steady_now();
  kept_at(kept_first);
  click_through_after_rescue(app.app(), kept_first);
  advance(5s);
  const runtime::SteadyTime kept_again = clock.steady_now();
  kept_at(kept_again);
  click_through_after_rescue(app.app(), kept_again);
  advance(10s);
  EXPECT_TRUE(clickable());
  advance(5s);
  EXPECT_FALSE(clickable());
}

TEST_F(PillTimers, RescueDiscardedMeanwhileDoesNothing) {
  make_clickable();
  const runtime::SteadyTime kept = clock.steady_now();
  kept_at(kept);
  click_through_after_rescue(app.app(), kept);
  advance(4s);
  app.state().kept.lock()->reset();
  advance(11s);
  EXPECT_TRUE(clickable());
}

TEST_F(PillTimers, RescueWithNothingKeptThenAndNow) {
  make_clickable();
  click_through_after_rescue(app.app(), std::nullopt);
  advance(rescue_notice_time);
  EXPECT_FALSE(clickable());
  make_clickable();
  click_through_after_rescue(app.app(), std::nullopt);
  kept_at(clock.steady_now());
  advance(rescue_notice_time);
  EXPECT_TRUE(clickable());
}

TEST(SetPillClickable, WithoutAPillNothingHappens) {
  testing::CommandApp app;
  app.host().close_window("pill");
  set_pill_clickable(app.app(), true);
  post_pill_clickable(app.app(), false);
  app.host().drain();
  EXPECT_FALSE(app.host().windows.contains("pill"));
}

TEST(ReminderShowing, MakesThePillClickable) {
  testing::CommandApp app;
  app.host().windows.at("pill").ignores_cursor = true;
  auto answer = app.call("reminder_showing", nlohmann::json::object(), "pill");
  ASSERT_TRUE(answer && answer->resolved);
  EXPECT_FALSE(app.host().windows.at("pill").ignores_cursor);
}

// The page's drawn bar reaches the pill window; a malformed one is refused and leaves the last.
TEST(PillDrawn, HandsTheBarToThePillWindow) {
  testing::CommandApp app;
  const auto drawn = [&] { return app.host().windows.at("pill").drawn_area; };
  auto answer = app.call("pill_drawn", {{"area", {40, 60, 560, 48, 24}}}, "pill");
  ASSERT_TRUE(answer && answer->resolved);
  EXPECT_EQ(drawn(), (shell::DrawnArea{40, 60, 560, 48, 24}));
  for (const nlohmann::json& bad : {nlohmann::json{40, 60, 560, 48}, nlohmann::json{40, 60, 560, 48, 24, 1},
                                    nlohmann::json{40, 60, 40000, 48, 24}, nlohmann::json{-1, 60, 560, 48, 24}}) {
    answer = app.call("pill_drawn", {{"area", bad}}, "pill");
    ASSERT_TRUE(answer) << bad;
    EXPECT_FALSE(answer->resolved) << bad;
    EXPECT_EQ(drawn(), (shell::DrawnArea{40, 60, 560, 48, 24})) << bad;
  }
  for (const nlohmann::json& nothing : {nlohmann::json::object(), nlohmann::json{{"area", nullptr}}}) {
    answer = app.call("pill_drawn", {{"area", {40, 60, 560, 48, 24}}}, "pill");
    answer = app.call("pill_drawn", nothing, "pill");
    ASSERT_TRUE(answer && answer->resolved) << nothing;
    EXPECT_EQ(drawn(), std::nullopt) << nothing;
  }
}

TEST(ShowMainWindow, BuiltOnceThenRestored) {
  testing::CommandApp app;
  app.host().close_window("main");
  show_main_window(app.app());
  ASSERT_TRUE(app.host().windows.contains("main"));
  shell::HeadlessWindowState& main = app.host().windows.at("main");
  EXPECT_TRUE(main.visible && main.focused);
  main.events.emplace_back("marker", nullptr);  // survives only if the window is not built again
  main.minimized = true;
  main.focused = false;
  show_main_window(app.app());
  shell::HeadlessWindowState& again = app.host().windows.at("main");
  EXPECT_EQ(again.events.size(), 1u);
  EXPECT_TRUE(again.visible && again.focused);
  EXPECT_FALSE(again.minimized);
}

TEST(ShowMainWindow, AFailedBuildIsOnlyLogged) {
  testing::CommandApp app;
  app.host().close_window("main");
  app.host().fail_window_creation = "no display";
  testing::LogWatch log;
  show_main_window(app.app());
  EXPECT_FALSE(app.host().windows.contains("main"));
  EXPECT_THAT(log.new_lines(), ::testing::EndsWith("UTC  couldn't open the window: no display\n"));
}

}  // namespace
}  // namespace tirnel::pill
