// Quick actions on the last dictation, through the command the pill calls.

#include <gtest/gtest.h>

#include <filesystem>

#include "turn_fixture.h"

namespace tirnel::turn {
namespace {

using namespace std::chrono_literals;
using peers::ServiceAnswer;

// Plants a finished dictation straight into the state, so an action can be tried without running a
// turn first. Success and failure are told through the pill and the state, since the command
// itself resolves with null either way.
class QuickActions : public TurnTest {
 protected:
  // Window 42 is not the desktop's front window 7, so a replacement aimed at 42 shows that the
  // target comes from the record. The same text goes to the front of the history because an action
  // changes that item only while it holds the dictation's text.
  void dictated(std::optional<std::string> turn = "t-5") {
    *state->last_dictation.lock() = state::LastDictation{.text = "Hello there, friend.",
                                                  .raw = "hello there friend",
                                                  .app = "notepad.exe",
                                                  .turn = std::move(turn),
                                                  .time = clock.steady_now(),
                                                  .window = 42};
    auto history = state->history.lock();
    history->insert(history->begin(), settings::HistoryItem{.text = "Hello there, friend.", .kind = "dictation"});
  }
  nlohmann::json quick_action(const std::string& action) {
    auto answer = app.call("quick_action", {{"action", action}}, "pill");
    EXPECT_TRUE(answer && answer->resolved);
    // A text doesn't equal the null the tests expect, so a missing answer fails the comparison
    // instead of being read.
    return answer ? nlohmann::json(answer->value) : nlohmann::json("no answer");
  }
  void expect_error(const std::string& text) { EXPECT_EQ(last_pill(), nlohmann::json({{"state", "error"}, {"text", text}})); }
};

constexpr const char* kTooOld = "That dictation is too old to change. Select it and use Command Mode.";

// The rewrite has to reach the window, the last text, the front history item and the pill. The log
// counts the words of the rewrite, two in "Hi, friend.", and not the three of the dictation.
TEST_F(QuickActions, ShorterRewritesThroughTheServiceOnce) {
  set([](settings::Settings& s) { s.vocabulary = {"Tirnel"}; });
  peer.answer("/v1/command", ServiceAnswer{200, R"({"text":"Hi, friend."})"});
  dictated();
  EXPECT_EQ(quick_action("shorter"), nullptr);
  const nlohmann::json body = nlohmann::json::parse(peer.requests().back().body);
  EXPECT_EQ(body["selection"], "Hello there, friend.");
  EXPECT_EQ(body["turn"], "t-5");
  EXPECT_EQ(body["instruction"],
            "Make this shorter and tighter. Keep the meaning, the language, and the speaker's voice.");
  EXPECT_EQ(body["vocabulary"], nlohmann::json({"Tirnel"}));
  ASSERT_EQ(desktop.replaced.size(), 1u);
  EXPECT_EQ(desktop.replaced[0], std::make_pair(platform::WindowId{42}, std::string("Hi, friend.")));
  EXPECT_EQ(state->last_text.copy(), "Hi, friend.");
  EXPECT_EQ(state->history.lock()->front().text, "Hi, friend.");
  EXPECT_EQ(last_pill(), nlohmann::json({{"state", "toast"}, {"text", "✓ Shorter"}}));
  EXPECT_NE(log.new_lines().find("quick action: shorter (2 words)"), std::string::npos);

  EXPECT_EQ(quick_action("friendlier"), nullptr);  // the record went with the first one
  expect_error(kTooOld);
  EXPECT_EQ(desktop.replaced.size(), 1u);
}

// The limit is exclusive: 29 s still works, 30 s does not, and the refused action drops the record
// too. Undo needs no answer from the service, which leaves the age as the one thing that differs.
TEST_F(QuickActions, ADictationCanBeChangedFor30Seconds) {
  dictated();
  clock.advance(29s);
  quick_action("undo");
  EXPECT_EQ(desktop.replaced.size(), 1u);

  dictated();
  clock.advance(30s);
  quick_action("undo");
  expect_error(kTooOld);
  EXPECT_EQ(desktop.replaced.size(), 1u);
  EXPECT_FALSE(state->last_dictation.lock()->has_value());
}

// Undo takes its text from the record's raw words, so it works for a dictation without a turn and
// sends no request.
TEST_F(QuickActions, UndoPutsTheRawTranscriptBackWithoutTheService) {
  dictated(std::nullopt);
  quick_action("undo");
  EXPECT_TRUE(peer.requests().empty());
  ASSERT_EQ(desktop.replaced.size(), 1u);
  EXPECT_EQ(desktop.replaced[0].second, "hello there friend");
  EXPECT_EQ(last_pill(), nlohmann::json({{"state", "toast"}, {"text", "✓ Undo formatting"}}));
}

TEST_F(QuickActions, AHistoryThatCannotBeWrittenIsLogged) {
  // A folder with something in it stands where the file should go, so the write fails, while the
  // change in memory and the success pill stay.
  std::filesystem::create_directories(app.data() / "history.json" / "in the way");
  dictated(std::nullopt);
  testing::LogWatch watch;
  quick_action("undo");
  EXPECT_EQ(state->history.copy()[0].text, "hello there friend");
  EXPECT_NE(watch.new_lines().find("history not saved: Couldn't write " + (app.data() / "history.json").string()),
            std::string::npos)
      << watch.new_lines();
  EXPECT_EQ(last_pill(), nlohmann::json({{"state", "toast"}, {"text", "✓ Undo formatting"}}));
}

// In each row the pill shows the reason and the front history item keeps its text. The record is
// spent all the same, so another try needs a new dictation. "Shorter" is refused because action
// names are matched with their case.
TEST_F(QuickActions, FailuresLeaveTheHistoryAlone) {
  struct Case {
    const char* name;
    std::string action;
    std::optional<std::string> turn;
    std::optional<ServiceAnswer> answer;
    runtime::Status replace;
    std::string shown;
  };
  const Case cases[] = {
      {"no cloud turn", "shorter", std::nullopt, std::nullopt, {}, "Couldn't reach Tirnel. Try again."},
      {"unknown action", "Shorter", "t-5", std::nullopt, {}, "Unknown action"},
      {"an action instead of a text", "formal", "t-5", ServiceAnswer{200, R"({"action":{"kind":"x"}})"}, {},
       "Couldn't rewrite that."},
      {"the service fails", "formal", "t-5", ServiceAnswer{500, R"({"error":"Busy."})"}, {}, "Busy."},
      {"the re-paste fails", "undo", "t-5", std::nullopt, runtime::fail("That window is gone."),
       "That window is gone."},
  };
  for (const Case& c : cases) {
    if (c.answer) peer.answer("/v1/command", *c.answer);
    desktop.replace_answer = c.replace;
    // Each row needs a fresh record and a fresh front item, as the row before has used up its
    // record.
    dictated(c.turn);
    EXPECT_EQ(quick_action(c.action), nullptr) << c.name;
    expect_error(c.shown);
    EXPECT_EQ(state->history.lock()->front().text, "Hello there, friend.") << c.name;
    EXPECT_FALSE(state->last_dictation.lock()->has_value()) << c.name;
  }
  EXPECT_NE(log.new_lines().find("quick action failed: Unknown action"), std::string::npos);
}

// The window still gets the raw words, but the front history item, "Something else.", isn't the
// dictation's text, so neither item changes.
TEST_F(QuickActions, ANewerHistoryItemIsNotRewritten) {
  dictated();
  {
    // The inner block gives the lock back before the action runs, which needs the history itself.
    auto history = state->history.lock();
    history->insert(history->begin(), settings::HistoryItem{.text = "Something else."});
  }
  quick_action("undo");
  EXPECT_EQ(desktop.replaced.size(), 1u);
  auto history = state->history.copy();
  EXPECT_EQ(history[0].text, "Something else.");
  EXPECT_EQ(history[1].text, "Hello there, friend.");
}

// A real turn takes the place of the planted record. Without a turn id and with changed words the
// done pill offers just undo, and the record the turn left leads the action to window 7 with the
// raw words.
TEST_F(QuickActions, TheDoneChipsLeadToARewrite) {
  cloud::ListenResult result = words("hello there");
  result.formatted = "Hello, world.";
  EXPECT_TRUE(run(result));
  ASSERT_EQ(last_pill()["actions"], nlohmann::json({"undo"}));
  quick_action("undo");
  ASSERT_EQ(desktop.replaced.size(), 1u);
  EXPECT_EQ(desktop.replaced[0], std::make_pair(platform::WindowId{7}, std::string("hello there")));
  EXPECT_EQ(state->history.lock()->front().text, "hello there");
}

}  // namespace
}  // namespace tirnel::turn
