// Each kind of step carried out in an order form on a desktop in memory: the snapshot the
// step was planned on is read from the form first, so the items a step names are on screen.
// What shows is what the user would see: keys pressed, the button invoked, the fields'
// texts, the clipboard, what was opened, and how long the step waited.

#include "task/step_runner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "form_fill_fixture.h"
#include "platform_fake/fake_scheme_handlers.h"
#include "platform_fake/fake_window_manager.h"
#include "screen/workers.h"
#include "support/command_app.h"
#include "support/run_task.h"

namespace tirnel::task {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using Action = platform_fake::FakeAccessibility::Action;
using platform_fake::vk_events;

class StepRunner : public ::testing::Test {
 protected:
  static constexpr platform::WindowId form_window = 7;
  static constexpr platform::WindowId browser_window = 8;

  StepRunner() {
    windows.add_window(form_window, {"Order — form", "orders", 1000, Rect{0, 0, 800, 600}});
    windows.set_process_path(1000, "/usr/bin/orders");
    windows.set_process_path(2000, "/usr/bin/browser");
    windows.set_foreground(form_window);
    desktop.tree.set_window(form_window, desktop.root);
    name = desktop.add(FormDesktop::edit("Full name", 10));
    town = desktop.add(FormDesktop::edit("Town", 50));
    desktop.tree.change(town, [](Node& n) { n.value = "Bergen"; });
    order = desktop.add(Node{.control_type = type::button, .name = "Order", .rect = Rect{10, 90, 90, 120},
                             .patterns = {Pattern::invoke}});
    desktop.tree.set_focus(name);
  }

  // The form as the loop reads it before the step; the item numbers come from here.
  screen::ScreenSnapshot screen() {
    auto taken = settle(clock, [] { return screen::run_snapshot(); });
    EXPECT_TRUE(taken) << taken.error();
    return taken ? *taken : screen::ScreenSnapshot{};
  }
  static std::uint64_t item_named(const screen::ScreenSnapshot& snapshot, const std::string& wanted) {
    for (const screen::ScreenItem& item : snapshot.items)
      if (item.name == wanted) return item.i;
    ADD_FAILURE() << wanted << " is not on screen";
    return 0;
  }

  // Carries the step out on a fresh snapshot of the form; `started` is when it began.
  runtime::Status run(const nlohmann::json& value, const screen::ScreenSnapshot& snapshot) {
    auto step = step_from_value(value);
    EXPECT_TRUE(step) << value.dump();
    if (!step) return runtime::fail(std::string("unreadable step"));
    started = clock.steady_now();
    return settle(clock, [&] { return testing::run_task(run_step(app.app(), *step, snapshot)); });
  }
  runtime::Status run(const nlohmann::json& value) { return run(value, screen()); }

  runtime::Duration took() const { return clock.steady_now() - started; }
  std::vector<std::vector<platform::KeyInput>> key_batches() const {
    std::vector<std::vector<platform::KeyInput>> batches;
    for (const auto& batch : desktop.injection.key_batches()) batches.push_back(batch.inputs);
    return batches;
  }
  // The user's browser: it comes in front with a page of this title.
  void browser_opens_with(std::string title) {
    app.host().on_open = [this, title](const std::string&) {
      windows.add_window(browser_window, {title, "browser", 2000, Rect{0, 0, 800, 600}});
      windows.set_foreground(browser_window);
    };
  }

  runtime::VirtualClock clock;
  runtime::ScopedClock use_clock{clock};
  platform_fake::FakeWindowManager windows;
  platform::ScopedWindowManager use_windows{windows};
  FormDesktop desktop;
  platform_fake::FakeSchemeHandlers schemes;
  platform::ScopedSchemeHandlers use_schemes{schemes};
  testing::CommandApp app;
  NodeId name = 0, town = 0, order = 0;
  runtime::SteadyTime started;
};

const std::vector<platform::KeyInput> ctrl_a = vk_events({{17, false}, {'A', false}, {'A', true}, {17, true}});
const std::vector<platform::KeyInput> ctrl_v = vk_events({{17, false}, {'V', false}, {'V', true}, {17, true}});

TEST_F(StepRunner, KeysArePressedAsOneChordInTheOrderWritten) {
  ASSERT_TRUE(run({{"do", "keys"}, {"keys", "Ctrl + Shift + t"}}));
  EXPECT_THAT(key_batches(), ElementsAre(vk_events({{17, false}, {16, false}, {84, false}, {84, true}, {16, true}, {17, true}})));

  desktop.injection.clear();
  for (const nlohmann::json& unknown : {nlohmann::json{{"do", "keys"}, {"keys", "page up"}}, nlohmann::json{{"do", "keys"}}}) {
    auto pressed = run(unknown);
    ASSERT_FALSE(pressed) << unknown.dump();
    EXPECT_EQ(pressed.error(), "Unknown keys.");
  }
  EXPECT_TRUE(key_batches().empty());
}

TEST_F(StepRunner, AClickInvokesTheItemOnScreen) {
  const screen::ScreenSnapshot shown = screen();
  ASSERT_TRUE(run({{"do", "click"}, {"item", item_named(shown, "Order")}}, shown));
  EXPECT_THAT(desktop.tree.actions(), ElementsAre(Action{order, "invoke"}));

  auto missing = run({{"do", "click"}, {"item", 99}}, shown);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "That's not on screen.");
  // The button went since the snapshot: the screen is searched, nothing is clicked.
  desktop.tree.remove(order);
  auto gone = run({{"do", "click"}, {"item", item_named(shown, "Order")}}, shown);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), "That's not on screen anymore.");
  EXPECT_EQ(desktop.tree.actions().size(), 1u);
}

// A text field that shows a value is focused and replaced, and the clipboard keeps the text.
TEST_F(StepRunner, TypeIntoAnItemReplacesItsText) {
  const screen::ScreenSnapshot shown = screen();
  ASSERT_TRUE(run({{"do", "type"}, {"item", item_named(shown, "Town")}, {"text", "Oslo"}}, shown));
  EXPECT_EQ(desktop.value_of(town), "Oslo");
  EXPECT_EQ(desktop.tree.focus(), town);
  EXPECT_THAT(desktop.tree.actions(), ElementsAre(Action{town, "focus"}));
  EXPECT_THAT(key_batches(), ElementsAre(ctrl_a, ctrl_v));
  EXPECT_EQ(desktop.clipboard.text(), "Oslo");
}

// Without an item the text is pasted where the focus is, and the user's clipboard comes back.
TEST_F(StepRunner, TypeWithoutAnItemPastesAtTheFocus) {
  ASSERT_TRUE(run({{"do", "type"}, {"text", "Ada Lovelace"}}));
  ASSERT_TRUE(testing::finish_work_due_within(clock, 1s));
  EXPECT_EQ(desktop.value_of(name), "Ada Lovelace");
  EXPECT_EQ(desktop.value_of(town), "Bergen");
  EXPECT_TRUE(desktop.tree.actions().empty());
  EXPECT_THAT(key_batches(), ElementsAre(ctrl_v));
  EXPECT_EQ(desktop.clipboard.text(), "the user's text");
}

TEST_F(StepRunner, AFocusThatFailsEndsTheTypeStep) {
  desktop.tree.change(town, [](Node& n) { n.refuses_focus = true; });
  const screen::ScreenSnapshot shown = screen();
  auto typed = run({{"do", "type"}, {"item", item_named(shown, "Town")}, {"text", "Oslo"}}, shown);
  ASSERT_FALSE(typed);
  EXPECT_EQ(typed.error(), "Couldn't get into that field.");
  EXPECT_EQ(desktop.value_of(town), "Bergen");
  EXPECT_TRUE(key_batches().empty());
}

TEST_F(StepRunner, FillPutsEachFieldsTextInTurn) {
  const screen::ScreenSnapshot shown = screen();
  const std::uint64_t name_item = item_named(shown, "Full name");
  ASSERT_TRUE(run({{"do", "fill"},
                   {"fields", {{{"item", name_item}, {"text", "Ada"}}, {{"item", item_named(shown, "Town")}, {"text", "Oslo"}}}}},
                  shown));
  EXPECT_EQ(desktop.value_of(name), "Ada");
  EXPECT_EQ(desktop.value_of(town), "Oslo");
  EXPECT_THAT(desktop.tree.actions(), ElementsAre(Action{name, "focus"}, Action{town, "focus"}));

  // A field missing from the snapshot ends the step after the fields before it.
  auto partly = run({{"do", "fill"}, {"fields", {{{"item", name_item}, {"text", "Grace"}}, {{"item", 99}, {"text", "x"}}}}},
                    shown);
  ASSERT_FALSE(partly);
  EXPECT_EQ(partly.error(), "That field isn't on screen.");
  EXPECT_EQ(desktop.value_of(name), "Grace");

  desktop.injection.clear();
  EXPECT_TRUE(run({{"do", "fill"}, {"fields", nlohmann::json::array()}}, shown));
  EXPECT_TRUE(key_batches().empty());
}

TEST_F(StepRunner, LinksAreOpenedOnlyWhenTheirSchemeIsUsable) {
  schemes.registered = {"myapp"};
  struct Case {
    nlohmann::json step;
    std::string failure;  // empty: opened
  };
  const Case cases[] = {
      {{{"do", "link"}, {"url", "https://example.com/a"}}, ""},
      {{{"do", "link"}, {"url", "myapp:open?x=1"}, {"scheme", "myapp"}}, ""},
      {{{"do", "link"}, {"url", "other:open"}, {"scheme", "other"}}, "No app here opens other: links, so do it another way."},
      {{{"do", "link"}, {"url", "myapp:open?x=1"}, {"scheme", "my"}}, "That shortcut isn't usable."},
      {{{"do", "link"}, {"url", "http://example.com"}}, "That shortcut isn't usable."},
      {{{"do", "link"}}, "That shortcut isn't usable."},
  };
  for (const Case& c : cases) {
    app.host().opened.clear();
    auto opened = run(c.step);
    if (c.failure.empty()) {
      ASSERT_TRUE(opened) << c.step.dump() << ": " << opened.error();
      EXPECT_THAT(app.host().opened, ElementsAre(c.step["url"].get<std::string>()));
    } else {
      ASSERT_FALSE(opened) << c.step.dump();
      EXPECT_EQ(opened.error(), c.failure);
      EXPECT_TRUE(app.host().opened.empty()) << c.step.dump();
    }
  }
  EXPECT_THAT(schemes.asked, ElementsAre("myapp", "other"));  // never for a web link

  app.host().fail_open = "no handler";
  auto refused = run({{"do", "link"}, {"url", "https://example.com/a"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Couldn't open that shortcut.");
}

// The wait for the opened page ends when another app shows a page that is not blank, and
// gives up after 6 seconds.
TEST_F(StepRunner, AfterALinkTheStepWaitsForAPageThatIsNotBlank) {
  browser_opens_with("Example Domain — Browser");
  ASSERT_TRUE(run({{"do", "link"}, {"url", "https://example.com/a"}}));
  EXPECT_EQ(took(), 0ms);

  windows.set_foreground(form_window);
  browser_opens_with("  New Tab - Browser");
  ASSERT_TRUE(run({{"do", "link"}, {"url", "https://example.com/a"}}));
  EXPECT_EQ(took(), 6s);
}

TEST_F(StepRunner, OpenOpensTheNamedSite) {
  browser_opens_with("Example Domain — Browser");
  ASSERT_TRUE(run({{"do", "open"}, {"what", "open example.com"}}));
  EXPECT_THAT(app.host().opened, ElementsAre("https://example.com"));

  windows.set_foreground(form_window);
  app.host().fail_open = "no browser";
  auto refused = run({{"do", "open"}, {"what", "example.com"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Couldn't open example.com.");
}

TEST_F(StepRunner, WaitTakesOneSecondAndAFifthAndTouchesNothing) {
  ASSERT_TRUE(run({{"do", "wait"}}));
  EXPECT_EQ(took(), 1200ms);
  EXPECT_TRUE(key_batches().empty());
  EXPECT_TRUE(desktop.tree.actions().empty());
}

TEST_F(StepRunner, AVerbWithoutARunnerFails) {
  auto scrolled = run({{"do", "scroll"}, {"item", 1}});
  ASSERT_FALSE(scrolled);
  EXPECT_EQ(scrolled.error(), "Can't do that here yet.");
  EXPECT_TRUE(desktop.tree.actions().empty());
}

}  // namespace
}  // namespace tirnel::task
