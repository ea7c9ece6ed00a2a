#include "screen/element_walk.h"

#include <gmock/gmock.h>

#include "screen/foreground_root.h"
#include "screen_fixture.h"

namespace tirnel::screen {
namespace {

class ElementWalk : public ScreenTest {
 protected:
  std::vector<ScreenElement> walk() {
    auto opened = foreground_root();
    EXPECT_TRUE(opened) << opened.error();
    if (!opened) return {};
    return collect_elements(*opened->root, opened->condition, opened->window_rect);
  }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const auto& e : walk()) out.push_back(e.role + ":" + e.key_name);
    return out;
  }
};

TEST_F(ElementWalk, TextsKeepNamesOfTwoToEightyCharactersNotNamedBefore) {
  add_button("Save");
  add(Node{.control_type = type::text, .name = "a"});
  add(Node{.control_type = type::text, .name = "ab"});
  add(Node{.control_type = type::text, .name = std::string(80, 'x')});
  add(Node{.control_type = type::text, .name = std::string(81, 'y')});
  add(Node{.control_type = type::header, .name = "Save"});
  add(Node{.control_type = type::text, .name = "ab"});
  EXPECT_THAT(names(), ::testing::ElementsAre("button:Save", "text:ab", "text:" + std::string(80, 'x')));
}

TEST_F(ElementWalk, CountsOccurrencesPerControlTypeAndName) {
  add_button("OK");
  add(Node{.control_type = type::hyperlink, .name = "OK"});
  add_button("OK");
  add_button("Cancel");
  std::vector<std::pair<std::string, std::uint64_t>> seen;
  for (const auto& e : walk()) seen.emplace_back(e.role + ":" + e.key_name, e.nth);
  EXPECT_THAT(seen, ::testing::ElementsAre(std::pair<std::string, std::uint64_t>{"button:OK", 0},
                                           std::pair<std::string, std::uint64_t>{"link:OK", 0},
                                           std::pair<std::string, std::uint64_t>{"button:OK", 1},
                                           std::pair<std::string, std::uint64_t>{"button:Cancel", 0}));
}

TEST_F(ElementWalk, UnnamedEntryFieldsTakeTheirLabelThenTheirHelpText) {
  const NodeId label = add(Node{.control_type = type::text, .name = "  E-mail\taddress "});
  add(Node{.control_type = type::edit, .name = "", .help_text = "ignored", .labeled_by = label});
  const NodeId empty_label = add(Node{.control_type = type::text, .name = ""});
  add(Node{.control_type = type::edit, .name = "", .help_text = "Search the web", .labeled_by = empty_label});
  add(Node{.control_type = type::combo_box, .name = std::nullopt, .help_text = "Country"});
  add(Node{.control_type = type::edit, .name = "", .help_text = std::nullopt});
  add(Node{.control_type = type::button, .name = "", .help_text = "Not an entry"});
  EXPECT_THAT(names(), ::testing::ElementsAre("text:E-mail address", "text field:E-mail address",
                                              "text field:Search the web", "dropdown:Country", "text field:"));
}

TEST_F(ElementWalk, ReadsValuesOfEntriesButNeverOfPasswords) {
  add(Node{.control_type = type::edit, .name = "Long", .patterns = {Pattern::value}, .value = std::string(500, 'v')});
  add(Node{.control_type = type::edit, .name = "Secret", .password = true, .patterns = {Pattern::value}, .value = "hunter2"});
  add(Node{.control_type = type::edit,
           .name = "Unsure",
           .password = std::nullopt,
           .patterns = {Pattern::value},
           .value = " a\u200E b "});
  add(Node{.control_type = type::edit, .name = "Blank", .patterns = {Pattern::value}, .value = "  "});
  add(Node{.control_type = type::button, .name = "Button", .patterns = {Pattern::invoke, Pattern::value}, .value = "x"});
  add(Node{.control_type = type::group,
           .name = "Rich",
           .focusable = true,
           .patterns = {Pattern::text},
           .text = "rich\n text"});
  add(Node{.control_type = type::group,
           .name = "Rich secret",
           .focusable = true,
           .password = true,
           .patterns = {Pattern::text},
           .text = "pin"});
  const auto elements = walk();
  ASSERT_EQ(elements.size(), 7u);
  EXPECT_EQ(elements[0].value, std::string(300, 'v'));
  EXPECT_EQ(elements[1].value, std::nullopt);
  EXPECT_EQ(elements[2].value, "a b");  // an unreadable password state counts as none
  EXPECT_EQ(elements[3].value, std::nullopt);
  EXPECT_EQ(elements[4].value, std::nullopt);
  EXPECT_EQ(elements[5].role, "text field");
  EXPECT_EQ(elements[5].value, "rich text");
  EXPECT_EQ(elements[6].value, std::nullopt);
}

TEST_F(ElementWalk, GroupsAreTextFieldsOnlyWhenFocusableWithText) {
  add(Node{.control_type = type::group, .name = "Plain", .patterns = {Pattern::invoke}});
  add(Node{.control_type = type::group, .name = "Unknown focus", .focusable = std::nullopt,
           .patterns = {Pattern::invoke, Pattern::text}});
  add(Node{.control_type = 50033, .name = "Pane", .patterns = {Pattern::invoke}});
  add(Node{.control_type = 50033, .name = "Not invokable"});
  EXPECT_THAT(names(), ::testing::ElementsAre("clickable:Plain", "clickable:Unknown focus", "clickable:Pane"));
}

TEST_F(ElementWalk, CutsDisplayNamesButKeepsTheFullNameToFindItAgain) {
  std::string long_name;
  for (int i = 0; i < 40; ++i) long_name += "é" + std::string("ab");  // 120 characters
  long_name += std::string(80, 'z');
  add_button(long_name);
  add_button("  two\twords\n\u202E\u0085");
  const auto elements = walk();
  ASSERT_EQ(elements.size(), 2u);
  EXPECT_EQ(elements[0].key_name, long_name);
  EXPECT_EQ(elements[0].name, long_name.substr(0, 40 * 4));
  EXPECT_EQ(elements[1].key_name, "two words");
}

TEST_F(ElementWalk, SkipsDisabledOffScreenAndUnnamedControls) {
  add(Node{.control_type = type::button, .name = "Disabled", .enabled = false, .patterns = {Pattern::invoke}});
  add(Node{.control_type = type::button, .name = "Unknown", .enabled = std::nullopt, .patterns = {Pattern::invoke}});
  add(Node{.control_type = type::hyperlink, .name = "Below", .offscreen = true});
  add(Node{.control_type = type::hyperlink, .name = "Maybe", .offscreen = std::nullopt});
  add(Node{.control_type = std::nullopt, .name = "No type", .patterns = {Pattern::invoke}});
  add(Node{.control_type = type::button, .name = ""});
  const NodeId focused = add(Node{.control_type = type::button, .name = ""});
  tree.set_focus(focused);
  const auto elements = walk();
  ASSERT_EQ(elements.size(), 2u);
  EXPECT_EQ(elements[0].key_name, "Maybe");
  EXPECT_TRUE(elements[1].focused);
}

TEST_F(ElementWalk, PlacesElementsInTheWindowsThirds) {
  struct Case {
    Rect rect;
    std::string at;
  };
  const Case cases[] = {
      {{98, 10, 100, 20}, "left, top"},         // centre x 99
      {{99, 140, 101, 160}, "middle, middle"},  // centre x 100
      {{199, 290, 201, 310}, "right, bottom"},  // centre x 200
      {{-60, 10, -40, 20}, "left, top"},        // left of the window
      {{400, 400, 420, 420}, "right, bottom"},
      {{10, 10, 10, 20}, ""},  // no width
      {{10, 20, 30, 20}, ""},  // no height
  };
  for (const auto& c : cases) add_button("at " + c.at, c.rect);
  add(Node{.control_type = type::button, .name = "unknown", .rect = std::nullopt, .patterns = {Pattern::invoke}});
  const auto elements = walk();
  ASSERT_EQ(elements.size(), std::size(cases) + 1);
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(elements[i].at, cases[i].at) << i;
  EXPECT_EQ(elements.back().at, "");
  EXPECT_EQ(elements.back().rect, Rect{});
}

TEST_F(ElementWalk, AWindowWithoutRectangleCountsAsOnePixel) {
  windows.add_window(window, {"Notes", "notes", 1000, std::nullopt});
  add_button("Far", {10, 10, 20, 20});
  const auto elements = walk();
  ASSERT_EQ(elements.size(), 1u);
  EXPECT_EQ(elements[0].at, "right, bottom");
}

TEST_F(ElementWalk, AFailedSearchGivesNothing) {
  add_button("Save");
  tree.change(root, [](Node& n) { n.search_fails = true; });
  EXPECT_TRUE(walk().empty());
}

TEST_F(ElementWalk, OpeningRefusesWhatItCannotRead) {
  EXPECT_TRUE(foreground_root());
  windows.add_window(window, {"Tirnel", "tirnel", platform::this_process_id(), Rect{0, 0, 300, 300}});
  tree.change(root, [](Node& n) { n.process_id = platform::this_process_id(); });
  EXPECT_EQ(foreground_root().error(), "Tirnel itself is in front.");
  tree.change(root, [](Node& n) { n.process_id = std::nullopt; });
  EXPECT_TRUE(foreground_root());  // an unknown process is not refused
  windows.set_foreground(window + 2);
  EXPECT_EQ(foreground_root().error(), "Nothing is in front.");
  windows.set_foreground(std::nullopt);
  EXPECT_EQ(foreground_root().error(), "Nothing is in front.");
  tree.set_available(false);
  EXPECT_EQ(foreground_root().error(), "Couldn't read the screen.");
}

}  // namespace
}  // namespace tirnel::screen
