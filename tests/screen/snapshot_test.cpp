#include "screen/snapshot.h"

#include <gmock/gmock.h>

#include "json/writer.h"
#include "screen/workers.h"
#include "screen_fixture.h"

namespace tirnel::screen {
namespace {

using ::testing::ElementsAre;

class Snapshot : public ScreenTest {
 protected:
  ScreenSnapshot take() {
    auto taken = settle([] { return run_snapshot(); });
    EXPECT_TRUE(taken) << taken.error();
    return taken ? *taken : ScreenSnapshot{};
  }
  static std::vector<std::string> names(const ScreenSnapshot& snapshot) {
    std::vector<std::string> out;
    for (const auto& item : snapshot.items) out.push_back(item.name);
    return out;
  }
};

TEST_F(Snapshot, LooksASecondTime400MillisecondsLaterWhenItFoundTwoOrFewer) {
  add_button("One");
  add_button("Two");
  auto taking = std::async(std::launch::async, [] { return run_snapshot(); });
  ASSERT_TRUE(clock.wait_for_pending(1));
  EXPECT_EQ(tree.searches(), 1);
  add_button("Three");  // drawn meanwhile
  clock.advance(std::chrono::milliseconds(399));
  EXPECT_EQ(clock.pending(), 1u);
  clock.advance(std::chrono::milliseconds(1));
  auto taken = taking.get();
  ASSERT_TRUE(taken) << taken.error();
  EXPECT_THAT(names(*taken), ElementsAre("One", "Two", "Three"));
}

TEST_F(Snapshot, LooksOnceWhenItFoundThree) {
  add_button("One");
  add_button("Two");
  add_button("Three");
  auto taken = snapshot_foreground_window();  // would wait on the clock forever if it looked again
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->items.size(), 3u);
  EXPECT_EQ(tree.searches(), 2);  // the walk and the dialog search
}

TEST_F(Snapshot, TellsTheApplicationAndTheTitle) {
  add_button("One");
  windows.add_window(window, {std::string(298, 't') + "😀", "notes", 1000, Rect{0, 0, 300, 300}});
  const auto snapshot = take();
  EXPECT_EQ(snapshot.app, "notes");
  EXPECT_EQ(snapshot.title, std::string(298, 't') + "\uFFFD");  // the pair cut at 299 units
}

TEST_F(Snapshot, LimitsRolesTogetherAndNumbersFromOne) {
  for (int i = 0; i < 30; ++i) add(Node{.control_type = type::data_item, .name = "row " + std::to_string(i)});
  for (int i = 0; i < 30; ++i)
    add(Node{.control_type = type::check_box, .name = "check " + std::to_string(i), .patterns = {Pattern::toggle}});
  for (int i = 0; i < 60; ++i) add(Node{.control_type = type::text, .name = "text " + std::to_string(i)});
  for (int i = 0; i < 30; ++i) add(Node{.control_type = type::header, .name = "head " + std::to_string(i)});
  const auto snapshot = take();
  std::map<std::string, int> per_role;
  for (const auto& item : snapshot.items) ++per_role[item.role];
  EXPECT_EQ(per_role["row"], 30);
  EXPECT_EQ(per_role["checkbox"], 10);
  EXPECT_EQ(per_role["text"], 50);
  EXPECT_EQ(per_role["heading"], 0);
  EXPECT_EQ(snapshot.items[39].name, "check 9");
  for (std::size_t i = 0; i < snapshot.items.size(); ++i) EXPECT_EQ(snapshot.items[i].i, i + 1);
}

TEST_F(Snapshot, KeepsAtMost200Items) {
  for (int i = 0; i < 250; ++i) add_button("button " + std::to_string(i));
  const auto snapshot = take();
  ASSERT_EQ(snapshot.items.size(), 200u);
  EXPECT_EQ(snapshot.items.back().name, "button 199");
  EXPECT_EQ(snapshot.items.back().i, 200u);
}

TEST_F(Snapshot, DropsRepeatedNamesExceptOfFieldsDocumentsAndDropdowns) {
  add_button("Send");
  add(Node{.control_type = type::hyperlink, .name = "Send"});
  add(Node{.control_type = type::edit, .name = "To"});
  add(Node{.control_type = type::edit, .name = "To"});
  add(Node{.control_type = type::combo_box, .name = "Send"});
  const auto snapshot = take();
  std::vector<std::string> roles;
  for (const auto& item : snapshot.items) roles.push_back(item.role + ":" + item.name);
  EXPECT_THAT(roles, ElementsAre("button:Send", "text field:To", "text field:To", "dropdown:Send"));
}

TEST_F(Snapshot, PutsADialogsItemsFirstThenTheFocusedOne) {
  add_button("Behind 1", {10, 250, 50, 270});
  const NodeId focused = add_button("Focused", {60, 250, 90, 270});
  add_button("Behind 2", {100, 250, 140, 270});
  const NodeId dialog = add(Node{.control_type = type::window, .rect = Rect{0, 0, 300, 200}});
  tree.add(Node{.control_type = type::button, .name = "Yes", .rect = Rect{20, 150, 60, 170}, .patterns = {Pattern::invoke}},
           dialog);
  const NodeId no = tree.add(
      Node{.control_type = type::button, .name = "No", .rect = Rect{70, 150, 110, 170}, .patterns = {Pattern::invoke}},
      dialog);
  tree.set_focus(focused);
  EXPECT_THAT(names(take()), ElementsAre("Yes", "No", "Focused", "Behind 1", "Behind 2"));
  tree.set_focus(no);
  EXPECT_THAT(names(take()), ElementsAre("Yes", "No", "Behind 1", "Focused", "Behind 2"));
}

TEST_F(Snapshot, IgnoresDialogsCoveringNineTenthsAndUnreadableOnes) {
  add_button("Page", {10, 250, 50, 270});
  const NodeId wide = add(Node{.control_type = type::window, .rect = Rect{0, 0, 300, 285}});  // 95%
  tree.add(Node{.control_type = type::button, .name = "Inside", .rect = Rect{20, 20, 60, 40}, .patterns = {Pattern::invoke}},
           wide);
  add(Node{.control_type = type::menu, .offscreen = true, .rect = Rect{0, 0, 100, 100}});
  add(Node{.aria_role = "dialog", .rect = std::nullopt});
  EXPECT_THAT(names(take()), ElementsAre("Page", "Inside"));
}

TEST_F(Snapshot, WritesOnlyTheKeysThatSaySomething) {
  add_button("Plain", {0, 0, 0, 0});
  const NodeId field = add(Node{.control_type = type::edit,
                                .name = "Subject",
                                .rect = Rect{10, 10, 100, 30},
                                .patterns = {Pattern::value},
                                .value = "Hello"});
  tree.set_focus(field);
  windows.add_window(window, {"Draft 3", "notes", 1000, Rect{0, 0, 300, 300}});
  const auto snapshot = take();
  EXPECT_EQ(json::dump(snapshot_json(snapshot)),
            R"({"app":"notes","title":"Draft 3","items":[)"
            R"({"i":1,"role":"text field","name":"Subject","value":"Hello","focused":true,"at":"left, top"},)"
            R"({"i":2,"role":"button","name":"Plain"}]})");
  EXPECT_EQ(json::dump(json::Value(snapshot_json(snapshot))),
            R"({"app":"notes","items":[)"
            R"({"at":"left, top","focused":true,"i":1,"name":"Subject","role":"text field","value":"Hello"},)"
            R"({"i":2,"name":"Plain","role":"button"}],"title":"Draft 3"})");
}

TEST_F(Snapshot, PassesOnTheRefusalsOfOpening) {
  tree.change(root, [](Node& n) { n.process_id = platform::this_process_id(); });
  EXPECT_EQ(run_snapshot().error(), "Tirnel itself is in front.");
  windows.set_foreground(std::nullopt);
  EXPECT_EQ(run_snapshot().error(), "Nothing is in front.");
}

TEST_F(Snapshot, ACrashWhileReadingBecomesASentence) {
  for (int i = 0; i < 3; ++i) add_button("b" + std::to_string(i));
  add(Node{.control_type = type::button, .name = "boom", .patterns = {Pattern::invoke}, .name_throws = true});
  EXPECT_EQ(run_snapshot().error(), "Couldn't read the screen.");
}

}  // namespace
}  // namespace tirnel::screen
