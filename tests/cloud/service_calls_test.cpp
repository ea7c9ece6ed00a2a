#include "cloud/service_calls.h"

#include <gtest/gtest.h>

#include <date/date.h>

#include "cloud/sentences.h"
#include "cloud_fixture.h"
#include "runtime/virtual_clock.h"
#include "support/run_task.h"

namespace tirnel::cloud {
namespace {

using peers::ServiceAnswer;
using testing::run_task;

class ServiceCalls : public CloudTest {
 protected:
  nlohmann::json sent_body() const { return nlohmann::json::parse(peer.requests().back().body); }
};

TEST_F(ServiceCalls, LocalSendsTheFormatObjectOnlyWhenFormattingIsWanted) {
  ASSERT_TRUE(run_task(post_local(client, "hello", 1.5, std::nullopt, false)));
  EXPECT_EQ(sent_body(), nlohmann::json({{"text", "hello"}, {"seconds", 1.5}, {"format", nullptr}, {"command", false}}));
  EXPECT_EQ(peer.requests().back().target, "/v1/local");

  const auto format = make_format_request({"light", "Notes", {"sig"}, "de"}, {"Tirnel"});
  ASSERT_TRUE(run_task(post_local(client, "hi", 2.0, format, true)));
  EXPECT_EQ(peer.requests().back().body,
            R"({"command":true,"format":{"actions":["calendar","act"],"app":"Notes","level":"light",)"
            R"("snippetTriggers":["sig"],"translateTo":"de","vocabulary":["Tirnel"]},"seconds":2.0,"text":"hi"})");
}

TEST_F(ServiceCalls, LocalReadsOnlyMembersOfTheExpectedType) {
  struct Case {
    const char* answer;
    std::optional<std::string> turn;
    double cost;
    bool action;
    std::optional<std::string> formatted;
  };
  const Case cases[] = {
      {R"({"turn":"t1","cost":2500,"action":{"kind":"x"},"formatted":"Hi.","instruction":"paste"})", "t1", 0.0025,
       true, "Hi."},
      {R"({"turn":"t1"})", "t1", 0.0, false, std::nullopt},
      {R"({"turn":"t1","cost":"9"})", "t1", 0.0, false, std::nullopt},
      {R"({"cost":2500,"action":[1],"formatted":3})", std::nullopt, 0.0, false, std::nullopt},
      {"", std::nullopt, 0.0, false, std::nullopt},
  };
  for (const Case& c : cases) {
    peer.answer("/v1/local", ServiceAnswer{200, c.answer});
    auto reply = run_task(post_local(client, "x", 1.0, std::nullopt, false));
    ASSERT_TRUE(reply) << c.answer;
    EXPECT_EQ(reply->turn.has_value(), c.turn.has_value()) << c.answer;
    if (reply->turn) {
      EXPECT_EQ(reply->turn->id, *c.turn);
      EXPECT_DOUBLE_EQ(reply->turn->cost, c.cost) << c.answer;
    }
    EXPECT_EQ(reply->action.has_value(), c.action) << c.answer;
    EXPECT_EQ(reply->formatted, c.formatted) << c.answer;
  }
  peer.answer("/v1/local", ServiceAnswer{401, ""});
  auto refused = run_task(post_local(client, "x", 1.0, std::nullopt, false));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), kSignInAgain);
}

TEST_F(ServiceCalls, CommandAnswersAreAnActionATextOrUnexpected) {
  struct Case {
    const char* answer;
    const char* form;  // "action", "text" or "unexpected"
    bool event;
  };
  const Case cases[] = {
      {R"({"action":{"kind":"email"},"event":{"title":"Lunch","date":"2026-01-06"},"error":"x"})", "action", true},
      {R"({"action":{"kind":"email"},"event":{"title":"Lunch"}})", "action", false},
      {R"({"action":{"kind":"email"},"text":"also here"})", "action", false},
      {R"({"action":"email","text":"Rewritten."})", "text", false},
      {R"({"error":"Could not do that"})", "unexpected", false},
      {R"({"text":5})", "unexpected", false},
  };
  for (const Case& c : cases) {
    peer.answer("/v1/command", ServiceAnswer{200, c.answer});
    auto reply = run_task(post_command(client, CommandRequest{"t1", "make it formal", std::nullopt, "Mail", {}, {}}));
    if (std::string_view(c.form) == "unexpected") {
      ASSERT_FALSE(reply) << c.answer;
      EXPECT_EQ(reply.error().message(), kUnexpectedResponse);
      continue;
    }
    ASSERT_TRUE(reply) << c.answer;
    if (std::string_view(c.form) == "text") {
      ASSERT_TRUE(std::holds_alternative<TextReply>(*reply)) << c.answer;
      EXPECT_EQ(std::get<TextReply>(*reply).text, "Rewritten.");
    } else {
      ASSERT_TRUE(std::holds_alternative<ActionReply>(*reply)) << c.answer;
      const auto& action = std::get<ActionReply>(*reply);
      EXPECT_EQ(action.action, nlohmann::json({{"kind", "email"}}));
      EXPECT_EQ(action.event.has_value(), c.event) << c.answer;
    }
  }
  const auto& first = nlohmann::json::parse(peer.requests()[0].body);
  EXPECT_EQ(first["selection"], nullptr);
  EXPECT_EQ(first["act"], true);
  EXPECT_EQ(first["snippetTriggers"], nlohmann::json::array());
}

TEST_F(ServiceCalls, TheLocalTimeGoesWithCommandsAndTaskSteps) {
  using namespace date;
  // Tuesday 6 January 2026, 09:05 in Berlin (UTC+1).
  runtime::VirtualClock clock(sys_days{2026_y / January / 6} + std::chrono::hours(8) + std::chrono::minutes(5));
  runtime::ScopedClock scoped(clock);

  peer.answer("/v1/command", ServiceAnswer{200, R"({"text":"ok"})"});
  auto command = run_task(post_command(client, CommandRequest{"t1", "go", "sel", "App", {"w"}, {"s"}}));
  ASSERT_TRUE(command) << command.error().chain();
  EXPECT_EQ(sent_body()["now"], "2026-01-06T09:05");
  EXPECT_EQ(sent_body()["selection"], "sel");

  peer.answer("/v1/task/step", ServiceAnswer{200, R"({"step":{"kind":"click","id":3}})"});
  auto step = run_task(post_task_step(client, "task", "goal", nlohmann::json{{"items", nlohmann::json::array()}},
                                      {nlohmann::json{{"step", 1}}, nlohmann::json("done")}));
  ASSERT_TRUE(step);
  EXPECT_EQ(*step, nlohmann::json({{"kind", "click"}, {"id", 3}}));
  EXPECT_EQ(sent_body(), nlohmann::json({{"task", "task"},
                               {"goal", "goal"},
                               {"screen", {{"items", nlohmann::json::array()}}},
                               {"history", {nlohmann::json{{"step", 1}}, "done"}},
                               {"now", "2026-01-06T09:05 (Tuesday)"}}));

  peer.answer("/v1/task/step", ServiceAnswer{200, R"({"other":1})"});
  auto missing = run_task(post_task_step(client, "t", "g", nullptr, {}));
  ASSERT_TRUE(missing);
  EXPECT_EQ(*missing, nullptr);
}

}  // namespace
}  // namespace tirnel::cloud
