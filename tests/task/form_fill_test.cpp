// Form filling on a tree in memory: which fields the climb from the focus finds and how they
// read, the fill with its focus checks and the user's clipboard, and the form thread's
// exchange with its time limits.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "form_fill_fixture.h"
#include "platform/window_manager.h"
#include "platform_fake/fake_window_manager.h"
#include "support/eventually.h"
#include "task/form_fields.h"
#include "task/form_fill.h"
#include "task/form_thread.h"

namespace tirnel::task {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

class FormFill : public ::testing::Test, public FormDesktop {
 protected:
  template <class Operation>
  auto settle(Operation operation) {
    return task::settle(clock, std::move(operation));
  }

  runtime::Result<std::vector<FoundField>> read() { return read_form_fields(tree); }

  std::vector<std::string> labels() {
    auto found = read();
    std::vector<std::string> out;
    if (!found) return {"error: " + found.error()};
    for (const auto& field : *found) out.push_back(field.label);
    return out;
  }

  std::vector<FormField> listed() {
    auto found = read();
    return found ? form_field_list(*found) : std::vector<FormField>{};
  }

  runtime::Result<std::size_t> fill(const FormValues& values) {
    auto found = read();
    if (!found) return runtime::fail(found.take_error());
    return settle([&] { return fill_form_fields(tree, *found, values); });
  }

  runtime::VirtualClock clock;
  runtime::ScopedClock clock_scope{clock};
};

TEST_F(FormFill, TheSectionAroundTheFocusIsTheFormNotThePageOf200Fields) {
  const NodeId page = add(Node{.control_type = type::document, .rect = Rect{0, 0, 800, 600}});
  const NodeId everything = add(Node{.control_type = type::group}, page);
  const NodeId section = add(Node{.control_type = type::group}, everything);
  std::vector<NodeId> mine;
  for (int i = 0; i < 8; ++i) mine.push_back(add(edit("Field " + std::to_string(i), 100 + 30 * i), section));
  for (int i = 0; i < 192; ++i) add(edit("Other " + std::to_string(i), 400), everything);
  tree.set_focus(mine[3]);

  auto found = labels();
  ASSERT_EQ(found.size(), 8u) << (found.empty() ? "" : found.front());
  EXPECT_EQ(found.front(), "Field 0");
  EXPECT_EQ(found.back(), "Field 7");
}

TEST_F(FormFill, TheClimbTakesTheLargerContainerButStopsAtTheDocument) {
  const NodeId outside = add(Node{.control_type = type::group});
  add(edit("Outside", 10), outside);
  const NodeId page = add(Node{.control_type = type::document}, outside);
  const NodeId row = add(Node{.control_type = type::group}, page);
  const NodeId name = add(edit("Name", 100), row);
  add(edit("Street", 200), page);
  tree.set_focus(name);
  EXPECT_THAT(labels(), ElementsAre("Name", "Street"));
}

TEST_F(FormFill, FieldsReadRowByRowAndLeftToRight) {
  const NodeId form = add(Node{.control_type = type::group});
  add(edit("Town", 200, 300), form);
  add(edit("Surname", 100, 300), form);
  const NodeId first = add(edit("First name", 100, 10), form);
  add(edit("Postcode", 200, 10), form);
  tree.set_focus(first);
  EXPECT_THAT(labels(), ElementsAre("First name", "Surname", "Postcode", "Town"));
  const auto fields = listed();
  ASSERT_EQ(fields.size(), 4u);
  for (std::uint64_t i = 0; i < 4; ++i) EXPECT_EQ(fields[i].id, i);
}

TEST_F(FormFill, PasswordDisabledOffscreenAndReadOnlyFieldsAreNeverListed) {
  const NodeId form = add(Node{.control_type = type::group});
  const NodeId kept = add(edit("Kept", 10), form);
  Node password = edit("Password", 40);
  password.password = true;
  Node disabled = edit("Disabled", 70);
  disabled.enabled = false;
  Node hidden = edit("Hidden", 100);
  hidden.offscreen = true;
  Node locked = edit("Locked", 130);
  locked.read_only = true;
  Node unreadable = edit("Unreadable", 160);
  unreadable.enabled = std::nullopt;
  Node no_value = edit("Without value pattern", 190);
  no_value.patterns.clear();
  no_value.read_only = true;  // says nothing without the pattern
  for (Node node : {password, disabled, hidden, locked, unreadable, no_value}) add(std::move(node), form);
  tree.set_focus(kept);
  EXPECT_THAT(labels(), ElementsAre("Kept", "Without value pattern"));
}

TEST_F(FormFill, KindsFilledAndLabels) {
  const NodeId form = add(Node{.control_type = type::group});
  const NodeId label = add(Node{.control_type = type::text, .name = "E-mail "}, form);
  const NodeId blank_label = add(Node{.control_type = type::text, .name = " "}, form);
  struct Case {
    Node node;
    FormField expected;
  };
  Node labelled = edit("", 0, 10, 48);
  labelled.labeled_by = label;
  labelled.value = "  ";
  Node tall = edit("  Notes  ", 60, 10, 49);
  tall.value = "Call first";
  Node helped = edit("", 120);
  helped.name = std::nullopt;
  helped.help_text = "Your town";
  Node blank_labelled = edit("", 150);
  blank_labelled.labeled_by = blank_label;
  blank_labelled.help_text = "not used";
  Node long_name = edit(std::string(130, 'x'), 180);
  long_name.failing_patterns = {Pattern::value};
  const Case cases[] = {
      {labelled, {0, "E-mail", "text", false}},
      {tall, {1, "Notes", "multiline", true}},
      {helped, {2, "Your town", "text", false}},
      {blank_labelled, {3, "", "text", false}},
      {long_name, {4, std::string(120, 'x'), "text", false}},
      {combo("Country", 210, 20), {5, "Country", "choice", false}},
      {combo("Plan", 240, 80), {6, "Plan", "choice", false}},
  };
  NodeId focus = 0;
  for (const Case& c : cases) focus = add(c.node, form);
  tree.set_focus(focus);
  const auto fields = listed();
  ASSERT_EQ(fields.size(), std::size(cases));
  for (std::size_t i = 0; i < fields.size(); ++i) {
    EXPECT_EQ(fields[i].label, cases[i].expected.label) << i;
    EXPECT_EQ(fields[i].kind, cases[i].expected.kind) << i;
    EXPECT_EQ(fields[i].filled, cases[i].expected.filled) << i;
  }
}

TEST_F(FormFill, TheFocusInThisProgramOrOnAFieldlessWindowFindsNoForm) {
  const NodeId own = add(edit("Search", 10));
  tree.change(own, [](Node& n) { n.process_id = platform::this_process_id(); });
  tree.set_focus(own);
  EXPECT_THAT(labels(), ElementsAre(std::string("error: ") + kFocusInTirnel));

  tree.remove(own);
  const NodeId button = add(Node{.control_type = type::button, .name = "OK"});
  tree.set_focus(button);
  EXPECT_TRUE(labels().empty());

  tree.set_focus(std::nullopt);
  EXPECT_FALSE(read());
}

TEST_F(FormFill, AFailedSearchIsTheServicesDescription) {
  const NodeId form = add(Node{.control_type = type::group, .search_fails = true});
  tree.set_focus(add(edit("Name", 10), form));
  EXPECT_THAT(labels(), ElementsAre("error: The search failed."));
}

TEST_F(FormFill, FieldsAreFilledInReadingOrderAndTheUsersClipboardComesBack) {
  const NodeId form = add(Node{.control_type = type::group});
  const NodeId name = add(edit("Name", 10), form);
  const NodeId town = add(edit("Town", 40), form);
  const NodeId country = add(combo("Country", 70), form);
  Node plan_node = combo("Plan", 100);
  plan_node.failing_patterns = {Pattern::value};  // refuses the value: typed instead
  const NodeId plan = add(plan_node, form);
  tree.set_focus(name);

  auto filled = fill({{3, "Team"}, {2, "Norway"}, {0, "Ada"}, {1, "Oslo"}, {9, "no such field"}});
  ASSERT_TRUE(filled) << filled.error();
  EXPECT_EQ(*filled, 4u);
  EXPECT_EQ(value_of(name), "Ada");
  EXPECT_EQ(value_of(town), "Oslo");
  EXPECT_EQ(value_of(country), "Norway");
  EXPECT_EQ(value_of(plan), "Team");
  EXPECT_EQ(clipboard.text(), "the user's text");

  std::vector<std::string> done;
  for (const auto& action : tree.actions()) done.push_back(std::to_string(action.node) + " " + action.what);
  EXPECT_THAT(done, ElementsAre(std::to_string(name) + " focus", std::to_string(town) + " focus",
                                std::to_string(country) + " focus", std::to_string(country) + " set value",
                                std::to_string(plan) + " focus"));
  // Each pasted field: Ctrl+A, then Ctrl+V; the typed choice: its letters.
  const auto batches = injection.key_batches();
  ASSERT_EQ(batches.size(), 5u);
  EXPECT_EQ(batches[0].inputs, platform_fake::vk_events({{17, false}, {'A', false}, {'A', true}, {17, true}}));
  EXPECT_EQ(batches[1].inputs, platform_fake::vk_events({{17, false}, {'V', false}, {'V', true}, {17, true}}));
  EXPECT_EQ(batches[4].inputs.size(), 8u);
  // 90 ms after the focus, 30 ms between the clipboard and Ctrl+V.
  EXPECT_EQ(batches[1].sent_at - batches[0].sent_at, 30ms);
}

TEST_F(FormFill, AFieldThatRefusesTheFocusIsSkippedAndNotCounted) {
  const NodeId form = add(Node{.control_type = type::group});
  Node stubborn = edit("Name", 10);
  stubborn.refuses_focus = true;
  const NodeId name = add(stubborn, form);
  const NodeId town = add(edit("Town", 40), form);
  tree.set_focus(town);
  auto filled = fill({{0, "Ada"}, {1, "Oslo"}});
  ASSERT_TRUE(filled) << filled.error();
  EXPECT_EQ(*filled, 1u);
  EXPECT_EQ(value_of(name), "");
  EXPECT_EQ(value_of(town), "Oslo");
}

TEST_F(FormFill, FocusMovedMidFillStopsWithTheFieldsBeforeFilledAndTheClipboardBack) {
  const NodeId form = add(Node{.control_type = type::group});
  const NodeId name = add(edit("Name", 10), form);
  const NodeId town = add(edit("Town", 40), form);
  const NodeId elsewhere = add(Node{.control_type = type::button, .name = "Help"});
  tree.set_focus(name);
  int select_alls = 0;
  after_keys = [&](const std::vector<platform::KeyInput>& keys) {
    // The user clicks elsewhere just after the second field's text was selected.
    if (keys.size() == 4 && keys[1].code == 'A' && ++select_alls == 2) tree.set_focus(elsewhere);
  };
  auto filled = fill({{0, "Ada"}, {1, "Oslo"}});
  ASSERT_FALSE(filled);
  EXPECT_EQ(filled.error(), kFocusChanged);
  EXPECT_EQ(value_of(name), "Ada");
  EXPECT_EQ(value_of(town), "");
  EXPECT_EQ(clipboard.text(), "the user's text");
}

TEST_F(FormFill, AFocusThatIsElsewhereAfterFocusingFailsBeforeAnyKey) {
  const NodeId form = add(Node{.control_type = type::group});
  const NodeId name = add(edit("Name", 10), form);
  tree.set_focus(name);
  auto found = read();
  ASSERT_TRUE(found);
  tree.set_focused(platform_fake::FakeAccessibility::Element{});  // the focus reads as another element
  auto filled = settle([&] { return fill_form_fields(tree, *found, {{0, "Ada"}}); });
  ASSERT_FALSE(filled);
  EXPECT_EQ(filled.error(), kFocusChanged);
  EXPECT_TRUE(injection.key_batches().empty());
}

TEST_F(FormFill, AClipboardThatRefusesTheTextEndsTheFillWithItsDescription) {
  const NodeId form = add(Node{.control_type = type::group});
  tree.set_focus(add(edit("Name", 10), form));
  clipboard.fail_writes(true);
  auto filled = fill({{0, "Ada"}});
  ASSERT_FALSE(filled);
  EXPECT_FALSE(filled.error().empty());
  EXPECT_NE(filled.error(), kFocusChanged);
}

// The form's program in front, which fetches each pasted value for its window.
class FormFillIntoAProgram : public FormFill {
 protected:
  FormFillIntoAProgram() {
    windows.add_window(form_window, {.title = "Order", .process_id = 77});
    windows.set_foreground(form_window);
    fetching_window = form_window;
    const NodeId form = add(Node{.control_type = type::group});
    name = add(edit("Name", 10), form);
    town = add(edit("Town", 40), form);
    tree.set_focus(name);
    after_keys = [this](const std::vector<platform::KeyInput>& keys) {
      if (keys.size() == 4 && keys[1].code == 'V') pasted_at = clock.steady_now();
    };
  }
  static constexpr platform::WindowId form_window = 9;
  platform_fake::FakeWindowManager windows;
  platform::ScopedWindowManager use_windows{windows};
  NodeId name = 0;
  NodeId town = 0;
  runtime::SteadyTime pasted_at;
};

// Values and the user's text put back are the program's own use of the clipboard: each is
// marked, so that clipboard managers and the history keep none of them.
TEST_F(FormFillIntoAProgram, EveryTextTheFillPutsOnTheClipboardIsMarked) {
  auto filled = fill({{0, "Ada Byron"}, {1, "ada@example.org"}});
  ASSERT_TRUE(filled) << filled.error();
  EXPECT_EQ(value_of(name), "Ada Byron");
  EXPECT_EQ(value_of(town), "ada@example.org");
  std::vector<std::string> written;
  for (const auto& write : clipboard.writes()) {
    written.push_back(write.text);
    EXPECT_EQ(write.use, platform::ClipboardUse::transient) << write.text;
  }
  EXPECT_THAT(written, ElementsAre("Ada Byron", "ada@example.org", "the user's text"));
}

// A program slow to fetch the value still gets it, not the user's text; one that never
// fetches has the user's text back by the time a paste's restore is due.
TEST_F(FormFillIntoAProgram, TheUsersTextComesBackOnceTheProgramFetchedTheLastValue) {
  struct Program {
    const char* name;
    runtime::Duration fetch_delay;
    std::optional<std::string> field_gets;
  };
  for (const Program& program : {Program{"slow", 150ms, "Ada"}, Program{"never fetching", 5s, std::nullopt}}) {
    fetch_delay = program.fetch_delay;
    auto filled = fill({{0, "Ada"}});
    ASSERT_TRUE(filled) << program.name << ": " << filled.error();
    const auto restored_after = clock.steady_now() - pasted_at;
    EXPECT_EQ(clipboard.text(), "the user's text") << program.name;
    if (program.field_gets) EXPECT_EQ(value_of(name), *program.field_gets) << program.name;
    // The value went on the clipboard 30 ms before its keys; its restore is due 300 ms after that.
    EXPECT_LE(restored_after, 270ms) << program.name;
    if (program.field_gets) EXPECT_GE(restored_after, program.fetch_delay) << program.name;
  }
}

class FormThread : public FormFill {
 protected:
  FormThread() {
    const NodeId form = add(Node{.control_type = type::group});
    name = add(edit("Name", 10), form);
    town = add(edit("Town", 40), form);
    tree.set_focus(name);
  }
  NodeId name = 0;
  NodeId town = 0;
};

TEST_F(FormThread, TheFieldsGoToTheTurnAndTheValuesComeBackFilled) {
  auto session = settle([] { return spawn_form_thread(); });
  ASSERT_TRUE(session) << session.error();
  ASSERT_EQ(session->fields.size(), 2u);
  EXPECT_EQ(session->fields[1].label, "Town");
  auto filled = settle([&] { return send_form_values(std::move(*session), {{1, "Oslo"}}); });
  ASSERT_TRUE(filled) << filled.error();
  EXPECT_EQ(*filled, 1u);
  EXPECT_EQ(value_of(town), "Oslo");
}

TEST_F(FormThread, AReadingFailureIsTheSessionsError) {
  tree.set_focus(std::nullopt);
  auto session = settle([] { return spawn_form_thread(); });
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error(), "Couldn't tell which field has the focus.");
  tree.set_available(false);
  session = settle([] { return spawn_form_thread(); });
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error(), "The accessibility service can't be reached.");
}

TEST_F(FormThread, ValuesLaterThan60SecondsFillNothing) {
  auto session = settle([] { return spawn_form_thread(); });
  ASSERT_TRUE(session) << session.error();
  ASSERT_TRUE(clock.wait_for_pending(1));  // the thread waits for the values
  clock.advance(60s);
  // Handed over only once the thread has let go of its end.
  testing::eventually([&] { return !session->values.connected(); });
  ASSERT_FALSE(session->values.connected());
  auto filled = settle([&] { return send_form_values(std::move(*session), {{0, "Ada"}}); });
  EXPECT_FALSE(filled);
  EXPECT_EQ(value_of(name), "");
  EXPECT_TRUE(tree.actions().empty());
}

TEST_F(FormThread, ADroppedSessionEndsTheThreadWithoutFilling) {
  {
    auto session = settle([] { return spawn_form_thread(); });
    ASSERT_TRUE(session) << session.error();
  }
  // The thread's wait for the values ends with the session, so its timer goes.
  testing::eventually([&] { return clock.pending() == 0; });
  EXPECT_EQ(clock.pending(), 0u);
  EXPECT_TRUE(tree.actions().empty());
}

}  // namespace
}  // namespace tirnel::task
