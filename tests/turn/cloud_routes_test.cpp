// The routes that ask the cloud service: Command Mode and the calendar event, against the
// local cloud peer.

#include <gtest/gtest.h>

#include "calendar/event_offer.h"
#include "turn_fixture.h"

namespace tirnel::turn {
namespace {

using hotkey::DictationMode;
using peers::ServiceAnswer;

const char* const kEvent =
    R"({"title":"Dentist","date":"2026-01-05","start":"09:30","end":"10:00","location":"","notes":""})";

class CloudRoutes : public TurnTest {
 protected:
  TurnResult command(std::string said, std::string answer) {
    peer.answer("/v1/command", ServiceAnswer{200, std::move(answer)});
    cloud::ListenResult result = words(std::move(said));
    result.turn = "t-9";
    return run(result, DictationMode::Command);
  }
  TurnResult event(std::string answer, std::optional<std::string> turn = "t-3") {
    peer.answer("/v1/event", ServiceAnswer{200, std::move(answer)});
    cloud::ListenResult result = words("lunch with Ann on Friday at noon");
    result.turn = std::move(turn);
    result.instruction = "add to calendar";
    return run(result);
  }
  nlohmann::json sent(const std::string& path) {
    for (const peers::CloudRequest& request : peer.requests()) {
      if (request.path() == path) return nlohmann::json::parse(request.body);
    }
    return nullptr;
  }
  bool event_offered() {
    for (const nlohmann::json& pill : pills()) {
      if (pill["state"] == "event") return true;
    }
    return false;
  }
};

TEST_F(CloudRoutes, ACommandWithoutSelectionSendsNull) {
  set([](settings::Settings& s) {
    s.vocabulary = {"Tirnel"};
    s.snippets = {{"sig", "Best, Ann"}};
  });
  EXPECT_TRUE(command("make it shorter", R"({"text":"Short."})"));
  const nlohmann::json body = sent("/v1/command");
  EXPECT_EQ(body["selection"], nullptr);
  EXPECT_EQ(body["instruction"], "make it shorter");
  EXPECT_EQ(body["turn"], "t-9");
  EXPECT_EQ(body["app"], "notepad.exe");
  EXPECT_EQ(body["vocabulary"], nlohmann::json({"Tirnel"}));
  EXPECT_EQ(body["snippetTriggers"], nlohmann::json({"sig"}));
}

TEST_F(CloudRoutes, ARewrittenTextReplacesTheSelectionAsACommand) {
  desktop.selection = "long text";
  desktop.caret = paste::caret::Char{U'x'};
  EXPECT_TRUE(command("make it shorter", R"({"text":"Short."})"));
  EXPECT_EQ(sent("/v1/command")["selection"], "long text");
  EXPECT_EQ(pasted_texts(), std::vector<std::string>{"Short."});
  auto history = state->history.copy();
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].kind, "command");
  auto usage = state->usage.copy();
  ASSERT_EQ(usage.daily.size(), 1u);
  EXPECT_EQ(usage.daily.begin()->second.commands, 1u);
  EXPECT_EQ(last_pill()["actions"], nlohmann::json::array());
}

TEST_F(CloudRoutes, CalendarActionsOfferTheEventOrFail) {
  EXPECT_TRUE(command("put it in my calendar", std::string(R"({"action":{"kind":"calendar"},"event":)") + kEvent + "}"));
  EXPECT_TRUE(event_offered());
  EXPECT_TRUE(desktop.pasted.empty());

  EXPECT_EQ(failure(command("add it", R"({"action":{"kind":"calendar"},"error":"No date given."})")),
            "No date given.");
  EXPECT_EQ(failure(command("add it", R"({"action":{"kind":"calendar"}})")), "Couldn't find an event in that.");
}

TEST_F(CloudRoutes, ACapitalCalendarIsNoCalendarAction) {
  EXPECT_TRUE(command("put it in my calendar", std::string(R"({"action":{"kind":"Calendar","said":"put it in my calendar"},"event":)") + kEvent + "}"));
  EXPECT_FALSE(event_offered());
  EXPECT_TRUE(desktop.pasted.empty());
  EXPECT_NE(log.new_lines().find("action: Calendar "), std::string::npos);  // the voice-action step took it
}

TEST_F(CloudRoutes, ACommandNeedsTheRecognitionTurn) {
  cloud::ListenResult result = words("make it shorter");
  EXPECT_EQ(failure(run(result, DictationMode::Command)), "Couldn't reach Tirnel. Try again.");
  EXPECT_TRUE(peer.requests().empty());
  EXPECT_EQ(failure(command("make it shorter", R"({"other":1})")), "unexpected response");
}

TEST_F(CloudRoutes, AnEventAnswerIsOfferedInThePill) {
  set([](settings::Settings& s) { s.vocabulary = {"Ann"}; });
  EXPECT_TRUE(event(std::string(R"({"event":)") + kEvent + "}"));
  const nlohmann::json body = sent("/v1/event");
  EXPECT_EQ(body["turn"], "t-3");
  EXPECT_EQ(body["text"], "lunch with Ann on Friday at noon");
  EXPECT_EQ(body["now"], "2026-01-01T01:00");  // the virtual clock's start in Berlin
  EXPECT_EQ(body["vocabulary"], nlohmann::json({"Ann"}));

  auto all = pills();
  ASSERT_GE(all.size(), 3u);
  EXPECT_EQ(all[1], nlohmann::json({{"state", "thinking"}, {"instruction", "adding to your calendar"}}));
  EXPECT_EQ(all.back()["state"], "event");
  EXPECT_EQ(all.back()["event"]["title"], "Dentist");
  auto offer = calendar::pending_event();
  ASSERT_TRUE(offer);
  EXPECT_EQ(all.back()["id"], offer->id);
  EXPECT_EQ(offer->event.title, "Dentist");
  EXPECT_NE(log.new_lines().find("calendar: offering an event (timed)"), std::string::npos);
  EXPECT_TRUE(desktop.pasted.empty());
  EXPECT_TRUE(state->history.lock()->empty());
}

TEST_F(CloudRoutes, EventAnswersWithoutAnEventShowWhy) {
  struct Case {
    const char* answer;
    const char* shown;
  };
  const Case cases[] = {
      {R"({"event":null,"error":"Which Friday?"})", "Which Friday?"},
      {R"({"event":null})", "Couldn't find an event in that."},
      {R"({"error":7})", "Couldn't find an event in that."},
      {R"({"event":"Friday lunch"})", "unexpected response"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(event(c.answer)) << c.answer;
    EXPECT_EQ(last_pill(), nlohmann::json({{"state", "error"}, {"text", c.shown}})) << c.answer;
  }
  peer.answer("/v1/event", ServiceAnswer{500, R"({"error":"Service down."})"});
  cloud::ListenResult result = words("lunch");
  result.instruction = "add to calendar";
  EXPECT_TRUE(run(result));
  EXPECT_EQ(last_pill(), nlohmann::json({{"state", "error"}, {"text", "Service down."}}));
}

TEST_F(CloudRoutes, AnAllDayOfferReplacesTheEarlierOne) {
  EXPECT_TRUE(event(std::string(R"({"event":)") + kEvent + "}"));
  EXPECT_TRUE(event(R"({"event":{"title":"Holiday","date":"2026-02-01"}})"));
  auto offer = calendar::pending_event();
  ASSERT_TRUE(offer);
  EXPECT_EQ(offer->event.title, "Holiday");
  EXPECT_EQ(last_pill()["event"]["start"], nullptr);
  EXPECT_NE(log.new_lines().find("calendar: offering an event (all day)"), std::string::npos);
}

}  // namespace
}  // namespace tirnel::turn
