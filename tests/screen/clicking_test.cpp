#include "screen/clicking.h"

#include <gmock/gmock.h>

#include "screen/foreground_root.h"
#include "screen/workers.h"
#include "screen_fixture.h"

namespace tirnel::screen {
namespace {

using ::testing::ElementsAre;
using Action = platform_fake::FakeAccessibility::Action;
using Mouse = platform::MouseInput;

class Clicking : public ScreenTest {
 protected:
  Clicking() { windows.set_cursor(platform::Point{5, 6}); }

  // The item the last snapshot held for the node's control.
  ScreenItem item_of(NodeId node, std::uint64_t nth = 0) {
    ScreenItem item;
    tree.change(node, [&](Node& n) {
      item.control_type = *n.control_type;
      item.key_name = n.name.value_or("");
    });
    item.nth = nth;
    return item;
  }
  runtime::Result<void> click(const ScreenItem& item) {
    return settle([&] { return run_click_element(item); });
  }
  runtime::Result<std::string> click_named(const std::string& spoken) {
    return settle([&] { return run_click_by_name(spoken); });
  }
  std::vector<std::vector<Mouse>> click_at_centre(int x, int y) {
    return {{{Mouse::Kind::move_to, x, y}}, {{Mouse::Kind::left_down}, {Mouse::Kind::left_up}}, {{Mouse::Kind::move_to, 5, 6}}};
  }
};

TEST_F(Clicking, AClickAtAPointPutsTheCursorBack) {
  settle([] {
    click_at(40, 50);
    return 0;
  });
  EXPECT_EQ(injection.mouse_batches(), click_at_centre(40, 50));
  EXPECT_EQ(clock.steady_now().time_since_epoch(), std::chrono::milliseconds(60));  // two waits of 30 ms
}

TEST_F(Clicking, ACursorThatCannotBeReadStaysOnThePoint) {
  windows.set_cursor(std::nullopt);
  settle([] {
    click_at(40, 50);
    return 0;
  });
  ASSERT_EQ(injection.mouse_batches().size(), 2u);
}

TEST_F(Clicking, BrowserTabsAreClickedWithTheMouseOthersSelected) {
  const NodeId chrome = add(Node{.control_type = type::tab_item,
                                 .name = "Inbox",
                                 .framework = "Chrome",
                                 .rect = Rect{100, 0, 200, 20},
                                 .patterns = {Pattern::selection_item}});
  const NodeId other = add(Node{.control_type = type::tab_item,
                                .name = "Drafts",
                                .framework = "Gtk",
                                .rect = Rect{200, 0, 300, 20},
                                .patterns = {Pattern::selection_item}});
  ASSERT_TRUE(click(item_of(chrome)));
  EXPECT_EQ(injection.mouse_batches(), click_at_centre(150, 10));
  EXPECT_TRUE(tree.actions().empty());
  ASSERT_TRUE(click(item_of(other)));
  EXPECT_THAT(tree.actions(), ElementsAre(Action{other, "select"}));
}

TEST_F(Clicking, TriesThePatternsInOrder) {
  struct Case {
    std::uint32_t control_type;
    std::set<Pattern> patterns;
    std::set<Pattern> failing;
    std::string done;
  };
  const Case cases[] = {
      {type::button, {Pattern::invoke, Pattern::toggle}, {}, "invoke"},
      {type::check_box, {Pattern::toggle, Pattern::legacy_accessible}, {}, "toggle"},
      {type::tree_item, {Pattern::expand_collapse}, {}, "expand"},
      {type::list_item, {Pattern::selection_item, Pattern::toggle}, {Pattern::selection_item}, "toggle"},
      {type::button, {Pattern::invoke, Pattern::legacy_accessible}, {Pattern::invoke}, "default action"},
      {type::edit, {}, {}, "focus"},
  };
  for (const auto& c : cases) {
    platform_fake::FakeAccessibility fresh;
    platform::ScopedAccessibility scope(fresh);
    const NodeId top = fresh.add(Node{.control_type = type::window});
    fresh.set_window(window, top);
    const NodeId node = fresh.add(
        Node{.control_type = c.control_type, .name = "Target", .patterns = c.patterns, .failing_patterns = c.failing},
        top);
    ScreenItem item;
    item.control_type = c.control_type;
    item.key_name = "Target";
    ASSERT_TRUE(click(item)) << c.done;
    EXPECT_THAT(fresh.actions(), ElementsAre(Action{node, c.done}));
  }
  EXPECT_TRUE(injection.mouse_batches().empty());
}

TEST_F(Clicking, FallsBackToFocusForFieldsAndToTheMouseForTheRest) {
  const NodeId field = add(Node{.control_type = type::edit, .name = "Name", .refuses_focus = true});
  EXPECT_EQ(click(item_of(field)).error(), "That can't be clicked.");
  const NodeId pane = add(Node{.control_type = 50033, .name = "Pane", .rect = Rect{0, 100, 100, 200},
                               .patterns = {Pattern::invoke}, .failing_patterns = {Pattern::invoke}});
  ASSERT_TRUE(click(item_of(pane)));
  EXPECT_EQ(injection.mouse_batches(), click_at_centre(50, 150));
  tree.change(pane, [](Node& n) { n.rect = Rect{0, 100, 0, 200}; });
  EXPECT_EQ(click(item_of(pane)).error(), "That can't be clicked.");
}

TEST_F(Clicking, FindsTheItemAgainByTypeNameAndOccurrence) {
  const NodeId first = add_button("OK");
  const NodeId second = add_button("OK");
  ASSERT_TRUE(click(item_of(second, 1)));
  EXPECT_THAT(tree.actions(), ElementsAre(Action{second, "invoke"}));
  tree.remove(first);
  tree.remove(second);
  EXPECT_EQ(click(item_of(second, 0)).error(), "That's not on screen anymore.");
}

TEST_F(Clicking, FocusingAFieldMovesTheFocus) {
  const NodeId field = add(Node{.control_type = type::edit, .name = "Search"});
  ASSERT_TRUE(settle([&] { return run_focus_field(item_of(field)); }));
  EXPECT_EQ(tree.focus(), field);
  tree.change(field, [](Node& n) { n.refuses_focus = true; });
  EXPECT_EQ(settle([&] { return run_focus_field(item_of(field)); }).error(), "Couldn't get into that field.");
  tree.change(field, [](Node& n) { n.name_throws = true; });
  EXPECT_EQ(settle([&] { return run_focus_field(item_of(field, 0)); }).error(), "Couldn't get into that field.");
}

TEST_F(Clicking, ByNameAnExactNameBeatsAPrefixAndShorterNamesWin) {
  add_button("Save as draft");
  const NodeId exact = add_button("Save");
  EXPECT_EQ(*click_named("save"), "Save");
  EXPECT_THAT(tree.actions(), ElementsAre(Action{exact, "invoke"}));

  add_button("Print preview");
  const NodeId shorter = add(Node{.control_type = type::hyperlink, .name = "Print it", .patterns = {Pattern::toggle}});
  add_button("Print page");
  EXPECT_EQ(*click_named("print"), "Print it");
  EXPECT_EQ(tree.actions().back(), (Action{shorter, "toggle"}));
}

TEST_F(Clicking, ByNameAnswersTheNameBeforeItsShortcut) {
  add(Node{.control_type = type::menu_item, .name = " \u200EUndo (Ctrl+Z) ", .patterns = {Pattern::invoke}});
  EXPECT_EQ(*click_named("undo"), "Undo");
}

TEST_F(Clicking, ByNameNeverClicksDisabledOrOffScreenControls) {
  add(Node{.control_type = type::button, .name = "Delete", .enabled = false, .patterns = {Pattern::invoke}});
  add(Node{.control_type = type::button, .name = "Delete", .offscreen = true, .patterns = {Pattern::invoke}});
  add(Node{.control_type = type::group, .name = "Delete", .patterns = {Pattern::invoke}});  // not a clickable type
  auto searching = std::async(std::launch::async, [] { return run_click_by_name("delete"); });
  ASSERT_TRUE(clock.wait_for_pending(1));
  EXPECT_EQ(tree.searches(), 1);
  clock.advance(std::chrono::milliseconds(400));
  EXPECT_EQ(searching.get().error(), "Couldn't find \"delete\" on screen.");
  EXPECT_EQ(tree.searches(), 2);
  EXPECT_TRUE(tree.actions().empty());
}

TEST_F(Clicking, ByNameFindsAControlDrawnBeforeTheSecondSearch) {
  auto searching = std::async(std::launch::async, [] { return run_click_by_name("Submit"); });
  ASSERT_TRUE(clock.wait_for_pending(1));
  const NodeId submit = add_button("Submit");
  clock.advance(std::chrono::milliseconds(400));
  EXPECT_EQ(*searching.get(), "Submit");
  EXPECT_THAT(tree.actions(), ElementsAre(Action{submit, "invoke"}));
}

TEST_F(Clicking, ByNameTellsWhyItCouldNotClick) {
  add(Node{.control_type = type::button, .name = "Mute"});
  EXPECT_EQ(click_named("mute").error(), "That can't be clicked.");
  tree.change(root, [](Node& n) { n.search_fails = true; });
  EXPECT_EQ(click_named("mute").error(), "The search failed. (0x80040201)");
  tree.change(root, [](Node& n) { n.process_id = platform::this_process_id(); });
  EXPECT_EQ(click_named("mute").error(), "Click into the app first, then try again.");
  windows.set_foreground(std::nullopt);
  EXPECT_EQ(click_named("mute").error(), "Click into the app first, then try again.");
  tree.set_available(false);
  EXPECT_EQ(click_named("mute").error(), "Couldn't read the screen.");
}

}  // namespace
}  // namespace tirnel::screen
