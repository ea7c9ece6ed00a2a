// The frame of a dictation turn: the empty transcript, the recording's failures, the log line
// of the words, and the routing of edit commands and instructions.

#include "turn/dictation_turn.h"

#include <gtest/gtest.h>

#include <future>

#include "state/begin_watch.h"
#include "support/eventually.h"
#include "turn/keep_if_recent.h"
#include "turn_fixture.h"

namespace tirnel::turn {
namespace {

using namespace std::chrono_literals;
using hotkey::DictationMode;

TEST_F(TurnTest, AnEmptyTranscriptEndsByItsLengthAndSound) {
  struct Case {
    double seconds;
    bool sound;
    nlohmann::json pill;
  };
  const Case cases[] = {
      {1.5, false, {{"state", "error"}, {"text", "No sound from your microphone. Is it muted?"}}},
      {1.5, true, {{"state", "idle"}}},
      {2.5, true, {{"state", "toast"}, {"text", "Didn't catch any words"}}},
      {0.5, false, {{"state", "idle"}}},
  };
  for (const Case& c : cases) {
    for (DictationMode mode : {DictationMode::Dictate, DictationMode::Command}) {
      EXPECT_TRUE(run(words("", c.seconds), mode, c.sound));
      EXPECT_EQ(last_pill(), c.pill) << c.seconds << " s, sound " << c.sound;
    }
  }
  EXPECT_TRUE(peer.requests().empty());
  EXPECT_TRUE(desktop.pasted.empty());
}

TEST_F(TurnTest, TheThinkingPillNamesTheMode) {
  EXPECT_TRUE(run(words(""), DictationMode::Command));
  EXPECT_EQ(pills().front(), nlohmann::json({{"state", "thinking"}, {"mode", "command"}}));
}

TEST_F(TurnTest, AKeptFailurePassesThroughInDictateMode) {
  TurnResult result = run_result(runtime::Failure<pipeline::DictationFailure>{{runtime::Error("Couldn't reach Tirnel. Your words are kept."), true}});
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().kept);
  EXPECT_EQ(failure(result), "Couldn't reach Tirnel. Your words are kept.");
}

TEST_F(TurnTest, OtherRecordingFailuresKeepTheirSentence) {
  TurnResult result =
      run_result(runtime::Failure<pipeline::DictationFailure>{{runtime::Error("Sign in to Tirnel to start dictating")}},
                 DictationMode::Command);
  EXPECT_EQ(failure(result), "Sign in to Tirnel to start dictating");

  auto [sender, receiver] = runtime::oneshot<pipeline::RecordingResult>();
  { auto gone = std::move(sender); }  // the recording task died without an answer
  EXPECT_FALSE(testing::run_task(run_dictation_turn(handover(std::move(receiver), DictationMode::Dictate, true))));
}

// The copy of the selection presses Ctrl+C and puts the user's clipboard back: a Command Mode
// turn whose recording failed ends only once its copy has, or the copy would clear the
// clipboard under the next turn's paste.
TEST_F(TurnTest, AFailedCommandEndsOnlyOnceItsSelectionCopyHas) {
  desktop.hold_selection = true;
  auto [sender, recording] = runtime::oneshot<pipeline::RecordingResult>();
  std::future<TurnResult> turn = start(std::move(recording), DictationMode::Command);
  ASSERT_TRUE(testing::eventually([&] { return desktop.selection_asked.load(); }));
  std::move(sender).send(
      runtime::Failure<pipeline::DictationFailure>{{runtime::Error("Couldn't reach Tirnel. Check your connection.")}});
  EXPECT_EQ(turn.wait_for(100ms), std::future_status::timeout) << "the turn ended while its copy still ran";
  desktop.selection_gate.open();
  EXPECT_EQ(failure(turn.get()), "Couldn't reach Tirnel. Check your connection.");
}

TEST_F(TurnTest, TheWordsLineCarriesTheCostOnlyWithATurn) {
  cloud::ListenResult with_turn = words("", 3.26);
  with_turn.turn = "t-1";
  with_turn.cost = 0.0025;
  EXPECT_TRUE(run(with_turn));
  cloud::ListenResult without = words("two words", 1.04);
  without.cost = 0.5;
  EXPECT_TRUE(run(without));
  const std::string lines = log.new_lines();
  EXPECT_NE(lines.find("transcribed 3.3s of audio into 0 words, cost $0.0025\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find("transcribed 1.0s of audio into 2 words\n"), std::string::npos) << lines;
}

TEST_F(TurnTest, DeleteThatIsDictatedWhileVoiceCommandsAreOff) {
  set([](settings::Settings& s) { s.voice_commands = false; });
  EXPECT_TRUE(run(words("delete that")));
  ASSERT_EQ(desktop.pasted.size(), 1u);
  EXPECT_NE(desktop.pasted[0].text.find("elete that"), std::string::npos);
  EXPECT_TRUE(desktop.edits.empty());
}

TEST_F(TurnTest, DeleteThatRemovesTheRecentPasteAndForgetsIt) {
  *state->last_paste.lock() = state::LastPaste{.text = "Hello there.", .window = 7, .time = clock.steady_now()};
  clock.advance(30s);
  const auto generation = state::learn_generation().load();
  EXPECT_TRUE(run(words("Delete that.")));
  ASSERT_EQ(desktop.edits, std::vector{paste::EditCommand::DeleteThat});
  ASSERT_TRUE(desktop.edit_last_paste);
  EXPECT_EQ(desktop.edit_last_paste->text, "Hello there.");
  EXPECT_FALSE(state->last_paste.lock()->has_value());
  EXPECT_EQ(state::learn_generation().load(), generation + 1);
  EXPECT_EQ(last_pill(), nlohmann::json({{"state", "toast"}, {"text", "✓ Deleted"}}));
  EXPECT_NE(log.new_lines().find("voice command: DeleteThat\n"), std::string::npos);
  EXPECT_TRUE(desktop.pasted.empty());
  EXPECT_TRUE(state->history.lock()->empty());
}

TEST_F(TurnTest, AnEditCommandGetsNoPasteOlderThan120Seconds) {
  *state->last_paste.lock() = state::LastPaste{.text = "old", .window = 7, .time = clock.steady_now()};
  clock.advance(120s);
  desktop.edit_answer = runtime::fail("Nothing to delete.");
  EXPECT_TRUE(run(words("delete that")));
  EXPECT_FALSE(desktop.edit_last_paste);
  EXPECT_EQ(last_pill(), nlohmann::json({{"state", "error"}, {"text", "Nothing to delete."}}));
  // A failed delete leaves the record alone.
  EXPECT_TRUE(state->last_paste.lock()->has_value());
}

TEST_F(TurnTest, KeepIfRecentStopsAt120WholeSeconds) {
  const state::LastPaste paste{.text = "x", .time = clock.steady_now()};
  clock.advance(119s + 999ms);
  EXPECT_TRUE(keep_if_recent(paste));
  clock.advance(1ms);
  EXPECT_FALSE(keep_if_recent(paste));
  EXPECT_FALSE(keep_if_recent(std::nullopt));
}

TEST_F(TurnTest, OnlyTheExactActInstructionLeavesTheTextUnpasted) {
  cloud::ListenResult act = words("open my mail");
  act.instruction = "act";
  EXPECT_TRUE(run(act));
  EXPECT_TRUE(desktop.pasted.empty());
  EXPECT_EQ(last_pill(), nlohmann::json({{"state", "thinking"}, {"mode", "dictate"}}));

  for (const char* near : {"Act", "act "}) {
    cloud::ListenResult other = words("open my mail");
    other.instruction = near;
    EXPECT_TRUE(run(other)) << near;
  }
  EXPECT_EQ(desktop.pasted.size(), 2u);
}

}  // namespace
}  // namespace tirnel::turn
