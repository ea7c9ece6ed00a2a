// The history texts: how the screen changed between two snapshots and what a step did.

#include "task/step_texts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tirnel::task {
namespace {

using screen::ScreenItem;
using screen::ScreenSnapshot;

ScreenItem item(std::uint64_t i, std::string role, std::string name, std::optional<std::string> value = std::nullopt,
                bool focused = false) {
  ScreenItem out;
  out.i = i;
  out.role = std::move(role);
  out.name = std::move(name);
  out.value = std::move(value);
  out.focused = focused;
  return out;
}

ScreenSnapshot snapshot(std::vector<ScreenItem> items, std::string app = "mail", std::string title = "Inbox") {
  return ScreenSnapshot{std::move(app), std::move(title), std::move(items)};
}

TEST(DescribeChanges, EachKindOfPhrase) {
  const ScreenSnapshot base = snapshot({item(1, "button", "Send"), item(2, "text field", "Total", "12")});
  struct Case {
    const char* what;
    ScreenSnapshot after;
    std::string text;
  };
  std::vector<ScreenItem> nine;
  for (int k = 0; k < 9; ++k) nine.push_back(item(10 + k, "link", "L" + std::to_string(k)));
  nine.push_back(item(30, "button", ""));
  std::vector<ScreenItem> with_base = base.items;
  with_base.insert(with_base.end(), nine.begin(), nine.end());
  const std::vector<Case> cases = {
      {"same", base, "nothing changed"},
      {"app and title", snapshot(base.items, "browser", "Other"), "now in browser"},
      {"title", snapshot(base.items, "mail", std::string(90, 'x')), "window now \"" + std::string(80, 'x') + "\""},
      {"nine new", snapshot(with_base),
       "new: link \"L0\", link \"L1\", link \"L2\", link \"L3\", link \"L4\", link \"L5\""},
      {"one gone", snapshot({base.items[1]}), "1 items gone"},
      {"value gone", snapshot({base.items[0], item(2, "text field", "Total")}), "\"Total\" now \"\""},
      {"focus appears", snapshot({base.items[0], item(2, "text field", "Total", "12", true)}),
       "cursor now in text field \"Total\""},
  };
  for (const Case& c : cases) EXPECT_EQ(describe_changes(base, c.after), c.text) << c.what;
}

TEST(DescribeChanges, NamelessItemsAreNeverNewButCountWhenGoneAndFocusLeavingSaysNothing) {
  const ScreenSnapshot before = snapshot({item(1, "button", ""), item(2, "text field", "Email", std::nullopt, true)});
  const ScreenSnapshot after = snapshot({item(2, "text field", "Email")});
  EXPECT_EQ(describe_changes(after, before), "cursor now in text field \"Email\"");
  EXPECT_EQ(describe_changes(before, after), "1 items gone");
}

TEST(DescribeChanges, AtMostThreeValuePhrases) {
  std::vector<ScreenItem> before, after;
  for (int k = 0; k < 5; ++k) {
    before.push_back(item(k, "text field", "F" + std::to_string(k), "a"));
    after.push_back(item(k, "text field", "F" + std::to_string(k), "b"));
  }
  EXPECT_EQ(describe_changes(snapshot(before), snapshot(after)), "\"F0\" now \"b\"; \"F1\" now \"b\"; \"F2\" now \"b\"");
}

TEST(DescribeOutcome, ByVerbWithTheItemsName) {
  const ScreenSnapshot screen = snapshot({item(3, "button", "Send"), item(4, "text field", "Search")});
  struct Case {
    Step step;
    std::optional<std::string> failure;
    std::string text;
  };
  const std::vector<Case> cases = {
      {{.do_ = "click", .item = 3}, std::nullopt, "Clicked \"Send\""},
      {{.do_ = "click", .item = 99}, std::nullopt, "Clicked"},
      {{.do_ = "click", .item = 3}, "Couldn't click that.", "Clicked \"Send\": Couldn't click that."},
      {{.do_ = "open"}, std::nullopt, "Opened "},
      {{.do_ = "open", .what = "Notepad"}, std::nullopt, "Opened Notepad"},
      {{.do_ = "link", .say = "Opening the song"}, std::nullopt, "Used a shortcut: Opening the song"},
      {{.do_ = "type", .item = 4, .text = "héllo world!"}, std::nullopt, "Typed 12 characters into \"Search\""},
      {{.do_ = "type"}, std::nullopt, "Typed 0 characters"},
      {{.do_ = "fill", .fields = std::vector<Field>{{3, "a"}, {4, "b"}}}, std::nullopt, "Filled in \"Send\", \"Search\""},
      {{.do_ = "fill", .fields = std::vector<Field>{{7, "a"}}}, std::nullopt, "Filled in "},
      {{.do_ = "keys"}, std::nullopt, "Pressed "},
      {{.do_ = "keys", .keys = "ctrl+t"}, std::nullopt, "Pressed ctrl+t"},
      {{.do_ = "wait"}, std::nullopt, "Waited"},
  };
  for (const Case& c : cases) EXPECT_EQ(describe_outcome(c.step, screen, c.failure), c.text) << c.text;
}

}  // namespace
}  // namespace tirnel::task
