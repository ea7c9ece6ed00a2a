// The voice-action step: reading the action, the body taken from the last dictation, and the
// executor's outcome in the pill.

#include "turn/voice_action_step.h"

#include <gtest/gtest.h>

#include <future>

#include "state/screen_task_state.h"
#include "turn_fixture.h"

namespace tirnel::turn {
namespace {

using namespace std::chrono_literals;

TEST_F(TurnTest, TheBodyComesFromTheLastDictationForAbout10Minutes) {
  const state::LastDictation last{.text = "Lunch moves to one.", .time = clock.steady_now()};
  struct Case {
    const char* name;
    actions::VoiceAction action;
    std::chrono::seconds age;
    std::string body;
  };
  const Case cases[] = {
      {"e-mail 5 minutes later", {.kind = "email", .said = "email what I just said to Sam"}, 300s,
       "Lunch moves to one."},
      {"599 s later", {.kind = "remind", .said = "remind me of what I said"}, 599s, "Lunch moves to one."},
      {"10 minutes later", {.kind = "email", .said = "email what I just said to Sam"}, 600s, ""},
      {"a kind that takes no body", {.kind = "open", .said = "open what I just said"}, 60s, ""},
      {"a body of its own", {.kind = "email", .said = "email what I just said", .body = "Hi"}, 60s, "Hi"},
      {"words that point elsewhere", {.kind = "email", .said = "email Sam about lunch"}, 60s, ""},
  };
  for (const Case& c : cases) {
    runtime::VirtualClock at;
    runtime::ScopedClock use(at);
    state::LastDictation then = last;
    then.time = at.steady_now();
    at.advance(c.age);
    EXPECT_EQ(with_last_dictation(c.action, then).body, c.body) << c.name;
  }
  EXPECT_EQ(with_last_dictation({.kind = "email", .said = "email what I just said"}, std::nullopt).body, "");
}

TEST_F(TurnTest, AnActionThatIsNoObjectIsRefused) {
  cloud::ListenResult result = words("do the thing");
  result.instruction = "act";
  result.action = nlohmann::json(42);
  EXPECT_TRUE(run(result));
  EXPECT_EQ(last_pill(), nlohmann::json({{"state", "error"}, {"text", "Tirnel can't do that yet."}}));
  EXPECT_TRUE(desktop.pasted.empty());
  EXPECT_TRUE(app.host().opened.empty());
}

TEST_F(TurnTest, AnEmailActionDraftsTheLastDictation) {
  *state->last_dictation.lock() = state::LastDictation{.text = "Lunch moves to one.", .time = clock.steady_now()};
  clock.advance(5min);
  cloud::ListenResult result = words("email what I just said");
  result.instruction = "act";
  result.action = nlohmann::json({{"kind", "email"}, {"said", "email what I just said"}, {"body", ""}});
  EXPECT_TRUE(run(result));
  ASSERT_EQ(app.host().opened.size(), 1u);
  EXPECT_NE(app.host().opened[0].find("Lunch%20moves%20to%20one."), std::string::npos) << app.host().opened[0];
  EXPECT_EQ(last_pill()["state"], "toast");
  EXPECT_NE(log.new_lines().find("action: email done"), std::string::npos);
}

// A screen task's question keeps the pill: the notice of an action done meanwhile shows once
// the question is answered, not over it and not never.
TEST_F(TurnTest, AnActionsNoticeShowsOnceATasksQuestionIsAnswered) {
  const state::ScreenStepWait question = state::wait_for_screen_step();
  const nlohmann::json email{{"kind", "email"}, {"said", "email Sam"}, {"body", "Lunch moves to one."}};
  auto acted = std::async(std::launch::async, [&] {
    testing::run_task(perform_voice_action(app.app(), json::Value::parse(email.dump()), target_app));
  });
  ASSERT_TRUE(wait_for_log("action: email done"));
  for (int i = 0; i < 10; ++i) clock.advance(200ms);
  EXPECT_NE(last_pill()["state"], "toast") << "shown over the question";

  EXPECT_TRUE(state::confirm_screen_step(question.id));
  for (int i = 0; i < 500 && acted.wait_for(10ms) != std::future_status::ready; ++i) clock.advance(200ms);
  ASSERT_EQ(acted.wait_for(0s), std::future_status::ready);
  EXPECT_EQ(last_pill()["state"], "toast");
}

}  // namespace
}  // namespace tirnel::turn
