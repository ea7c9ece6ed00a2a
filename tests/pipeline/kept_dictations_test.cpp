// Kept dictations on the virtual clock: their 900 seconds, one kept at a time with timers
// that tell them apart, the message of the kept failure, the rescue notice and the close
// button.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "dictation_fixture.h"
#include "pipeline/kept_dictations.h"
#include "support/process_log.h"

namespace tirnel::pipeline {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

class KeptDictations : public DictationTest {
 protected:
  state::KeptDictation dictation(std::uint64_t id) {
    return state::KeptDictation{std::vector<std::int16_t>(16000, 5), "notes.exe", clock.steady_now(), id, 7, 16000};
  }
  std::optional<std::uint64_t> kept_id() {
    auto slot = state().kept.lock();
    return slot->has_value() ? std::optional((*slot)->id) : std::nullopt;
  }
  const runtime::Error unreachable{"Couldn't reach Tirnel. Check your connection."};
};

TEST_F(KeptDictations, KeptForLessThan900Seconds) {
  (void)keep_failed_dictation(app.app(), dictation(1), unreachable);
  clock.advance(899s);
  EXPECT_TRUE(has_kept_dictation(app.app()));
  clock.advance(1s);
  EXPECT_FALSE(has_kept_dictation(app.app()));
  EXPECT_FALSE(kept_id());  // its timer dropped it
}

TEST_F(KeptDictations, ASecondKeepDropsTheFirstAndTheFirstTimerSparesIt) {
  (void)keep_failed_dictation(app.app(), dictation(1), unreachable);
  clock.advance(100s);
  (void)keep_failed_dictation(app.app(), dictation(2), unreachable);
  EXPECT_EQ(kept_id(), 2u);
  clock.advance(800s);  // the first timer fires
  EXPECT_EQ(kept_id(), 2u);
  clock.advance(100s);
  EXPECT_FALSE(kept_id());
}

TEST_F(KeptDictations, AnOlderDictationPutBackLeavesANewerOneInPlace) {
  (void)keep_failed_dictation(app.app(), dictation(2), unreachable);
  auto failure = keep_failed_dictation(app.app(), dictation(1), unreachable, KeepRule::only_into_empty);
  EXPECT_TRUE(failure.kept);
  EXPECT_EQ(kept_id(), 2u);
}

TEST_F(KeptDictations, TheMessageOfTheKeptFailure) {
  struct Case {
    runtime::Error cause;
    std::string message;
  } cases[] = {
      {unreachable, kept_unreachable_sentence},
      {runtime::Error("The speech service failed.", runtime::Error("WebSocket protocol error")), kept_unreachable_sentence},
      {runtime::Error("closed by the WEBSOCKET peer"), kept_unreachable_sentence},
      {runtime::Error("Your plan has run out of minutes.", runtime::Error("status 402")), "Your plan has run out of minutes."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cause.chain());
    auto failure = keep_failed_dictation(app.app(), dictation(1), c.cause);
    EXPECT_TRUE(failure.kept);
    EXPECT_EQ(failure.error.message(), c.message);
  }
}

TEST_F(KeptDictations, AKeptFailureShowsTheRescueNotice) {
  const testing::LogWatch log;
  auto failure = keep_failed_dictation(app.app(), dictation(1), unreachable);
  show_turn_error(app.app(), failure);
  app.host().drain();
  EXPECT_TRUE(pill_showed("rescue", kept_unreachable_sentence));
  EXPECT_TRUE(pill_clickable());
  EXPECT_THAT(log.new_lines(), HasSubstr("dictation failed: Couldn't reach Tirnel. Your words are kept."));
  clock.advance(15s);
  app.host().drain();
  EXPECT_FALSE(pill_clickable());
}

TEST_F(KeptDictations, AnyOtherFailureShowsItsTopMessage) {
  const testing::LogWatch log;
  show_turn_error(app.app(), DictationFailure{runtime::Error("Nothing was heard.", runtime::Error("empty transcript"))});
  EXPECT_TRUE(pill_showed("error", "Nothing was heard."));
  EXPECT_THAT(log.new_lines(), HasSubstr("dictation failed: Nothing was heard.: empty transcript"));
}

TEST_F(KeptDictations, TheCloseButtonDropsWhatIsKept) {
  (void)keep_failed_dictation(app.app(), dictation(1), unreachable);
  app.host().windows.at("pill").ignores_cursor = false;
  auto answer = app.call("dictation_discard", nlohmann::json::object(), "pill");
  ASSERT_TRUE(answer && answer->resolved);
  EXPECT_FALSE(kept_id());
  EXPECT_FALSE(pill_clickable());

  app.host().windows.at("pill").ignores_cursor = false;
  answer = app.call("dictation_discard", nlohmann::json::object(), "pill");  // nothing kept
  ASSERT_TRUE(answer && answer->resolved);
  EXPECT_FALSE(pill_clickable());
}

}  // namespace
}  // namespace tirnel::pipeline
