#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "read_failures.h"

#include "settings/rule.h"
#include "settings/snippet.h"

namespace tirnel::settings {
namespace {


TEST(RuleKey, JoinsTheFourFieldsWithNothingEscaped) {
  EXPECT_EQ(rule_key({"email", "prefer", "hi", "hello"}), "email|prefer|hi|hello");
  EXPECT_EQ(rule_key({"a|b", "c", "", ""}), rule_key({"a", "b|c", "", ""}));
}

TEST(DeserializeRule, ReadsBothFormsWithOptionalFromAndTo) {
  struct Case {
    const char* input;
    Rule expected;
  };
  const Case cases[] = {
      {R"({"category": "chat", "kind": "no_final_period"})", {"chat", "no_final_period", "", ""}},
      {R"({"to": "going to", "from": "gonna", "kind": "prefer", "category": "email", "note": [1]})",
       {"email", "prefer", "gonna", "going to"}},
      {R"({"Category": 1, "category": "c", "kind": "k"})", {"c", "k", "", ""}},
      {R"(["chat", "lowercase_start"])", {"chat", "lowercase_start", "", ""}},
      {R"(["email", "sign_off", "x"])", {"email", "sign_off", "x", ""}},
      {R"(["email", "prefer", "a", "b"])", {"email", "prefer", "a", "b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const auto read = deserialize_rule(nlohmann::json::parse(c.input));
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(*read, c.expected);
  }
  EXPECT_EQ(rule_key(*deserialize_rule(nlohmann::json::parse(cases[0].input))), "chat|no_final_period||");
}

TEST(DeserializeRule, FailsWithTheFirstProblem) {
  expect_read_failures(deserialize_rule, {
      {"{}", "missing field `category`"},
      {R"({"from": "a", "to": "b"})", "missing field `category`"},
      {R"({"kind": "prefer"})", "missing field `category`"},
      {R"({"category": "chat"})", "missing field `kind`"},
      {R"({"category": "c", "kind": "k", "to": 5})", "invalid type: integer `5`, expected a string"},
      {R"({"category": "c", "kind": "k", "from": null})", "invalid type: null, expected a string"},
      {R"({"category": ["c"], "kind": "k"})", "invalid type: sequence, expected a string"},
      {"[]", "invalid length 0, expected struct Rule with 4 elements"},
      {R"(["chat"])", "invalid length 1, expected struct Rule with 4 elements"},
      {R"([1, "k"])", "invalid type: integer `1`, expected a string"},
      {R"(["a", "b", "c", "d", "e"])", "invalid length 5, expected fewer elements in array"},
      {R"("chat|prefer||")", "invalid type: string \"chat|prefer||\", expected struct Rule"},
      {"null", "invalid type: null, expected struct Rule"},
  });
}

TEST(DeserializeSnippet, ReadsBothFormsAndRequiresBothFields) {
  const auto object = deserialize_snippet(nlohmann::json::parse(R"({"text": "1 Main St", "trigger": "addr", "x": 1})"));
  ASSERT_TRUE(object.ok()) << object.error();
  EXPECT_EQ(*object, (Snippet{"addr", "1 Main St"}));
  const auto array = deserialize_snippet(nlohmann::json::parse(R"(["", ""])"));
  ASSERT_TRUE(array.ok()) << array.error();
  EXPECT_EQ(*array, (Snippet{"", ""}));

  expect_read_failures(deserialize_snippet, {
      {R"({"trigger": "addr"})", "missing field `text`"},
      {"{}", "missing field `trigger`"},
      {R"({"text": "x"})", "missing field `trigger`"},
      {R"({"trigger": "a", "text": false})", "invalid type: boolean `false`, expected a string"},
      {R"(["addr"])", "invalid length 1, expected struct Snippet with 2 elements"},
      {R"(["a", "b", "c"])", "invalid length 3, expected fewer elements in array"},
      {R"("addr")", "invalid type: string \"addr\", expected struct Snippet"},
      {"2", "invalid type: integer `2`, expected struct Snippet"},
  });
}

TEST(SerializeRuleAndSnippet, WriteEveryFieldAndReadBackUnchanged) {
  const Rule rule{"chat", "no_exclamations", "", ""};
  EXPECT_EQ(serialize_rule(rule),
            nlohmann::json::parse(R"({"category":"chat","kind":"no_exclamations","from":"","to":""})"));
  EXPECT_EQ(*deserialize_rule(serialize_rule(rule)), rule);
  const Snippet empty{"", ""};
  EXPECT_EQ(serialize_snippet(empty), nlohmann::json::parse(R"({"trigger":"","text":""})"));
  EXPECT_EQ(*deserialize_snippet(serialize_snippet(empty)), empty);
}

}  // namespace
}  // namespace tirnel::settings
