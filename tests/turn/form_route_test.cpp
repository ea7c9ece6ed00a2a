// The form route against the local cloud peer, on a form in memory: what is sent, how the
// answer's values are read and what the pill says of the outcome.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "task/form_fill_fixture.h"
#include "turn/form_values.h"
#include "turn_fixture.h"

namespace tirnel::turn {
namespace {

using peers::ServiceAnswer;
using task::Node;
using task::NodeId;

class FormRoute : public TurnTest, public task::FormDesktop {
 protected:
  FormRoute() {
    const NodeId form = add(Node{.control_type = platform::control_type::group});
    name = add(edit("Name", 10), form);
    email = add(edit("E-mail", 40), form);
    town = add(edit("Town", 70), form);
    tree.set_focus(name);
  }

  TurnResult fill(std::string answer, std::string said = "Ada Lovelace, ada@example.com") {
    peer.answer("/v1/form", ServiceAnswer{200, std::move(answer)});
    cloud::ListenResult result = words(std::move(said));
    result.turn = "t-5";
    result.instruction = "fill form";
    return task::settle(clock, [&] { return run(result); });
  }
  std::vector<nlohmann::json> form_requests() {
    std::vector<nlohmann::json> bodies;
    for (const peers::CloudRequest& request : peer.requests())
      if (request.path() == "/v1/form") bodies.push_back(nlohmann::json::parse(request.body));
    return bodies;
  }
  nlohmann::json error_pill(const std::string& text) { return nlohmann::json({{"state", "error"}, {"text", text}}); }

  NodeId name = 0;
  NodeId email = 0;
  NodeId town = 0;
};

TEST_F(FormRoute, TheFieldsAndTheDictatedTextGoToTheServiceAndTheValuesAreFilled) {
  set([](settings::Settings& s) { s.vocabulary = {"Lovelace"}; });
  tree.change(town, [](Node& n) { n.value = "Oslo"; });
  EXPECT_TRUE(fill(R"({"values":{"0":"Ada Lovelace","1":"ada@example.com"}})"));
  const auto sent = form_requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["turn"], "t-5");
  EXPECT_EQ(sent[0]["text"], "Ada Lovelace, ada@example.com");
  EXPECT_EQ(sent[0]["app"], "notepad.exe");
  EXPECT_EQ(sent[0]["vocabulary"], nlohmann::json({"Lovelace"}));
  EXPECT_EQ(sent[0]["fields"], nlohmann::json::parse(R"([{"id":0,"label":"Name","kind":"text","filled":false},
                                                {"id":1,"label":"E-mail","kind":"text","filled":false},
                                                {"id":2,"label":"Town","kind":"text","filled":true}])"));
  EXPECT_EQ(value_of(name), "Ada Lovelace");
  EXPECT_EQ(value_of(email), "ada@example.com");
  EXPECT_EQ(last_pill(), nlohmann::json({{"state", "toast"}, {"text", "✓ Filled 2 fields"}}));
  EXPECT_NE(log.new_lines().find("form fill: 3 fields"), std::string::npos);
  EXPECT_TRUE(desktop.pasted.empty());
  EXPECT_TRUE(state->history.lock()->empty());
}

TEST_F(FormRoute, OnlyTheDictationBeforeTheAddressedInstructionIsSent) {
  EXPECT_TRUE(fill(R"({"values":{"2":"Oslo"}})", "I live in Oslo. Tirnel, make it the town."));
  const auto sent = form_requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["text"], "I live in Oslo.");
  EXPECT_EQ(last_pill(), nlohmann::json({{"state", "toast"}, {"text", "✓ Filled 1 field"}}));
}

TEST_F(FormRoute, OnlyTextValuesUnderFieldIdsAreFilled) {
  EXPECT_TRUE(fill(R"({"values":{"0":"Ada","2":7,"town":"Oslo","9":"Nowhere"}})"));
  EXPECT_EQ(value_of(name), "Ada");
  EXPECT_EQ(value_of(town), "");
  EXPECT_EQ(last_pill(), nlohmann::json({{"state", "toast"}, {"text", "✓ Filled 1 field"}}));
}

TEST_F(FormRoute, AnswersWithoutUsableValuesFillNothing) {
  for (const char* answer : {R"({})", R"({"values":null})", R"({"values":["Ada","ada@example.com"]})",
                             R"({"values":{"1":null,"x":"Ada"}})", R"("values")"}) {
    EXPECT_TRUE(fill(answer)) << answer;
    EXPECT_EQ(last_pill(), error_pill("Nothing to fill from what you said.")) << answer;
  }
  EXPECT_TRUE(tree.actions().empty());
}

TEST_F(FormRoute, ValuesOnlyForFieldsThatRefuseTheFocusFillNothing) {
  tree.change(name, [](Node& n) { n.refuses_focus = true; });
  EXPECT_TRUE(fill(R"({"values":{"0":"Ada"}})"));
  EXPECT_EQ(last_pill(), error_pill("Nothing to fill from what you said."));
}

TEST_F(FormRoute, WithoutAFormNothingIsAsked) {
  const NodeId dialog = tree.add(Node{.control_type = platform::control_type::window});
  const NodeId button = add(Node{.control_type = platform::control_type::button, .name = "OK"}, dialog);
  tree.set_focus(button);
  EXPECT_TRUE(fill(R"({"values":{"0":"Ada"}})"));
  EXPECT_EQ(last_pill(), error_pill("Click into a form field, then try again."));

  tree.change(name, [](Node& n) { n.process_id = platform::this_process_id(); });
  tree.set_focus(name);
  EXPECT_TRUE(fill(R"({"values":{"0":"Ada"}})"));
  EXPECT_EQ(last_pill(), error_pill("Click into the form you want to fill, then try again."));
  EXPECT_TRUE(form_requests().empty());
}

TEST_F(FormRoute, TheServicesFailureAndAMovedFocusAreShownAsErrors) {
  peer.answer("/v1/form", ServiceAnswer{500, R"({"error":"Service down."})"});
  cloud::ListenResult result = words("Ada");
  result.turn = "t-5";
  result.instruction = "fill form";
  EXPECT_TRUE(task::settle(clock, [&] { return run(result); }));
  EXPECT_EQ(last_pill(), error_pill("Service down."));

  after_keys = [&](const std::vector<platform::KeyInput>&) { tree.set_focus(std::nullopt); };
  EXPECT_TRUE(fill(R"({"values":{"0":"Ada","1":"ada@example.com"}})"));
  EXPECT_EQ(last_pill(), error_pill("The focused field changed. Keep the form in front and try again."));
  EXPECT_EQ(clipboard.text(), "the user's text");
}

TEST(FormValues, KeysAreDecimalFieldIdsAndTheLaterOfTwoEqualIdsWins) {
  struct Case {
    const char* answer;
    task::FormValues values;
  };
  const Case cases[] = {
      {R"({"values":{"0":"a","+3":"b","18446744073709551615":"c"}})",
       {{0, "a"}, {3, "b"}, {18446744073709551615u, "c"}}},
      {R"({"values":{"01":"first","1":"second"}})", {{1, "second"}}},
      {R"({"values":{"18446744073709551616":"a","-1":"b","+":"c","":"d"," 2":"e","2 ":"f","0x1":"g"}})", {}},
      {R"({"values":{"4":true,"5":{"text":"x"},"6":"ok"}})", {{6, "ok"}}},
      {R"({"values":[]})", {}},
      {R"([])", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(form_values(nlohmann::json::parse(c.answer)), c.values) << c.answer;
}

}  // namespace
}  // namespace tirnel::turn
