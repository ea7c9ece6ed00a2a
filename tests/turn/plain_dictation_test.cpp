// Plain dictation and the output step: snippets, "press enter", the joining blank from the
// caret or the last paste, and the timing line.

#include <gtest/gtest.h>

#include "support/eventually.h"
#include "turn_fixture.h"

namespace tirnel::turn {
namespace {

using namespace std::chrono_literals;

// The spoken "My address." finds the snippet stored as "my address": case and the closing period
// don't count. The stored text goes in with its line break, ahead of the formatted text, and no
// learning job is queued.
TEST_F(TurnTest, ASnippetIsPastedAsStoredAndNotLearned) {
  set([](settings::Settings& s) { s.snippets = {{"my address", "1 Main St\nSpringfield"}}; });
  cloud::ListenResult result = words("My address.");
  result.formatted = "My address!";
  EXPECT_TRUE(run(result));
  EXPECT_EQ(pasted_texts(), std::vector<std::string>{"1 Main St\nSpringfield"});
  EXPECT_FALSE(learn_jobs->try_recv());
}

TEST_F(TurnTest, AFormattedTextIsStyledAndHandedToLearning) {
  cloud::ListenResult result = words("hello there");
  result.formatted = "Hello there.";
  EXPECT_TRUE(run(result));
  EXPECT_EQ(pasted_texts(), std::vector<std::string>{"Hello there."});
  auto job = learn_jobs->try_recv();
  ASSERT_TRUE(job);
  EXPECT_EQ(job->pasted, "Hello there.");
  EXPECT_EQ(job->category, "other");
}

// The raw words decide about the key press, while the phrase is taken out of whichever text gets
// pasted. In the second row it stands in the formatted text alone: it goes, along with the period
// before it, and no key is pressed. Without a formatted text the raw words go in, lower case
// included.
TEST_F(TurnTest, PressEnterFollowsOnlyTheSpokenWords) {
  struct Case {
    const char* raw;
    std::optional<std::string> formatted;
    std::string pasted;
    bool enter;
  };
  const Case cases[] = {
      {"ship it press enter", std::nullopt, "ship it", true},
      {"ship it", "Ship it. Press enter.", "Ship it", false},
      {"ship it press enter", "Ship it. Press enter.", "Ship it", true},
  };
  for (const Case& c : cases) {
    desktop.pasted.clear();
    // The clock stands still between rows, so the row before would count as a fresh paste in
    // window 7 and could put a joining blank before this text.
    state->last_paste.lock()->reset();
    cloud::ListenResult result = words(c.raw);
    result.formatted = c.formatted;
    EXPECT_TRUE(run(result)) << c.raw;
    ASSERT_EQ(desktop.pasted.size(), 1u) << c.raw;
    EXPECT_EQ(desktop.pasted[0].text, c.pasted) << c.raw;
    EXPECT_EQ(desktop.pasted[0].press_enter, c.enter) << c.raw;
  }
}

// With the phrase taken out nothing is left to paste. The turn still succeeds: the pill goes back
// to idle and no history item is made.
TEST_F(TurnTest, ATextThatStylesToNothingIsNotPasted) {
  cloud::ListenResult result = words("press enter");
  EXPECT_TRUE(run(result));
  EXPECT_TRUE(desktop.pasted.empty());
  EXPECT_EQ(last_pill(), nlohmann::json({{"state", "idle"}}));
  EXPECT_TRUE(state->history.lock()->empty());
}

TEST_F(TurnTest, AnInstructionIsShownWhileThinkingAndInTheDonePill) {
  cloud::ListenResult result = words("dear Sam");
  result.formatted = "Dear Sam,";
  result.instruction = "make it formal";
  EXPECT_TRUE(run(result));
  auto all = pills();
  ASSERT_GE(all.size(), 3u);
  EXPECT_EQ(all[1], nlohmann::json({{"state", "thinking"}, {"mode", "dictate"}, {"instruction", "make it formal"}}));
  EXPECT_EQ(all.back()["instruction"], "make it formal");
  EXPECT_NE(log.new_lines().find("voice prompt applied (3 words of instruction)"), std::string::npos);
}

// The second and third rows carry the proof: the remembered "Done." alone would give " Next.", yet
// both paste "Next.". In the first row the two sources agree on a blank.
TEST_F(TurnTest, TheCaretDecidesTheJoiningBlank) {
  struct Case {
    const char* name;
    paste::CaretContext caret;
    std::string pasted;
  };
  const Case cases[] = {
      {"after a letter", paste::caret::Char{U'o'}, " Next."},
      {"at the start of a field", paste::caret::StartOfField{}, "Next."},
      {"after a blank", paste::caret::Char{U' '}, "Next."},
  };
  for (const Case& c : cases) {
    // The last paste would say otherwise; the caret wins when it knows.
    *state->last_paste.lock() = state::LastPaste{.text = "Done.", .window = 7, .time = clock.steady_now()};
    desktop.pasted.clear();
    desktop.caret = c.caret;
    cloud::ListenResult result = words("next");
    result.formatted = "Next.";
    EXPECT_TRUE(run(result)) << c.name;
    EXPECT_EQ(pasted_texts(), std::vector<std::string>{c.pasted}) << c.name;
  }
}

// The caret stays at the desktop's default Unknown. The last paste then counts for less than 120
// seconds and for the window in front, which is 7: at 119 s it still gives a blank, at 120 s it no
// longer does, and in window 8 it doesn't after 30 s either.
TEST_F(TurnTest, WithoutACaretAnswerTheLastPasteInTheSameWindowDecides) {
  struct Case {
    const char* name;
    std::chrono::seconds age;
    platform::WindowId window;
    std::string pasted;
  };
  const Case cases[] = {
      {"30 s ago in this window", 30s, 7, " Next."},
      {"119 s ago", 119s, 7, " Next."},
      {"120 s ago", 120s, 7, "Next."},
      {"in another window", 30s, 8, "Next."},
  };
  for (const Case& c : cases) {
    *state->last_paste.lock() = state::LastPaste{.text = "Done.", .window = c.window, .time = clock.steady_now()};
    // The paste was stamped just before, so it is exactly this old when the turn runs, whatever
    // time earlier rows have used up.
    clock.advance(c.age);
    desktop.pasted.clear();
    cloud::ListenResult result = words("next");
    result.formatted = "Next.";
    EXPECT_TRUE(run(result)) << c.name;
    EXPECT_EQ(pasted_texts(), std::vector<std::string>{c.pasted}) << c.name;
  }
}

// The caret read stays at its gate for the whole turn, so the turn can finish only through its own
// time limit. At 299 ms it is still waiting; at 300 ms it goes on with the last paste, 30 s old
// and in window 7, which asks for a blank.
TEST_F(TurnTest, ACaretSlowerThan300msFallsBackToTheLastPaste) {
  *state->last_paste.lock() = state::LastPaste{.text = "Done.", .window = 7, .time = clock.steady_now()};
  clock.advance(30s);
  desktop.hold_caret = true;
  desktop.caret = paste::caret::StartOfField{};  // what it would say, too late
  cloud::ListenResult result = words("next");
  result.formatted = "Next.";
  auto [sender, receiver] = runtime::oneshot<pipeline::RecordingResult>();
  std::move(sender).send(pipeline::RecordingOutcome{.result = result, .engine = "cloud"});
  auto turn = start(std::move(receiver));
  // If the clock moved before the turn had set its timer, the 300 ms would begin later than the
  // test counts.
  ASSERT_TRUE(clock.wait_for_pending(1));
  clock.advance(299ms);
  EXPECT_EQ(turn.wait_for(0s), std::future_status::timeout);
  clock.advance(1ms);
  EXPECT_TRUE(turn.get());
  EXPECT_EQ(pasted_texts(), std::vector<std::string>{" Next."});
}

TEST_F(TurnTest, TheTimingLineSplitsTheTimeSinceRelease) {
  // Words after 900 ms, the output step at 950 ms (the selection came 50 ms later), the paste
  // done at 1,200 ms.
  peer.answer("/v1/command", peers::ServiceAnswer{200, R"({"text":"Rewritten."})"});
  desktop.hold_selection = true;
  desktop.during_paste = [this] { clock.advance(250ms); };
  auto [sender, receiver] = runtime::oneshot<pipeline::RecordingResult>();
  auto turn = start(std::move(receiver), hotkey::DictationMode::Command);
  // The turn must be under way before the clock moves, or the 900 ms could pass before it began to
  // count.
  testing::eventually([&] { return desktop.selection_asked.load(); });
  clock.advance(900ms);
  cloud::ListenResult result = words("rewrite this");
  result.turn = "t-1";
  std::move(sender).send(pipeline::RecordingOutcome{.result = result, .engine = "cloud"});
  // Moving on before the words have their time could add the next 50 ms to the first span.
  ASSERT_TRUE(wait_for_log("transcribed"));
  clock.advance(50ms);
  desktop.selection_gate.open();
  EXPECT_TRUE(turn.get());
  // The spans are separate and not running totals: 900 + 50 + 250 gives the 1,200 ms at which the
  // paste is done.
  EXPECT_NE(log.new_lines().find("timing: words ready 900 ms, formatted 50 ms, pasted 250 ms after release\n"),
            std::string::npos)
      << log.new_lines();
  // A rewritten text replaces the selection as it is: no joining blank.
  EXPECT_EQ(pasted_texts(), std::vector<std::string>{"Rewritten."});
}

// The remembered window is the desktop's front window, 7, which a later dictation is compared with
// when the caret gives no answer. The kept dictation is planted first so that its removal can be
// seen.
TEST_F(TurnTest, AGoodPasteIsRememberedAndDropsTheKeptDictation) {
  *state->kept.lock() = state::KeptDictation{.samples = {1}};
  cloud::ListenResult result = words("hello");
  result.formatted = "Hello.";
  EXPECT_TRUE(run(result));
  auto last = state->last_paste.copy();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->text, "Hello.");
  EXPECT_EQ(last->window, 7u);
  EXPECT_FALSE(state->kept.lock()->has_value());
  EXPECT_EQ(state->last_text.copy(), "Hello.");
}

// A thrown exception becomes the turn's error with its message unchanged. Unlike a paste that
// returns a failure, it leaves no history item and no last text.
TEST_F(TurnTest, APasteThatDiesFailsTheTurnAndRecordsNothing) {
  desktop.during_paste = [] { throw std::runtime_error("paste thread lost"); };
  EXPECT_EQ(failure(run(words("hello"))), "paste thread lost");
  EXPECT_TRUE(state->history.lock()->empty());
  EXPECT_FALSE(state->last_text.lock()->has_value());
}

// The command goes out with a null selection and the turn still succeeds. The desktop holds "never
// seen" so that a selection slipping through would show in the request.
TEST_F(TurnTest, ASelectionReadThatDiesLeavesTheCommandWithoutSelection) {
  desktop.selection = "never seen";
  desktop.before_selection_answer = [] { throw std::runtime_error("clipboard gone"); };
  peer.answer("/v1/command", peers::ServiceAnswer{200, R"({"text":"Done."})"});
  cloud::ListenResult result = words("fix this");
  result.turn = "t-1";
  EXPECT_TRUE(run(result, hotkey::DictationMode::Command));
  EXPECT_EQ(nlohmann::json::parse(peer.requests().back().body)["selection"], nullptr);
}

}  // namespace
}  // namespace tirnel::turn
