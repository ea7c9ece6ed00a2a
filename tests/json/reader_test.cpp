#include "json/reader.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "sample_record.h"
#include "support/address_space.h"

namespace tirnel::json::sample {
namespace {

std::string text_error(std::string_view text) {
  auto read = from_text<Sample>(text);
  return read ? "read" : read.error();
}

std::string value_error(const char* text) {
  auto read = from_value<Sample>(Value::parse(text));
  return read ? "read" : read.error();
}

TEST(RecordReading, ObjectByExactKeyWithDefaultsAndSkippedMembers) {
  auto read = from_text<Sample>(
      R"({"text":"a","Flag":1,"other":[{"x":null}],"small":7,"ratio":3,"maybe":null,"pairs":[["p"]],)"
      R"("counts":{"b":1,"a":2,"a":3},"tags":["y","x","y"],"free":{"z":[1,2.5,"s"]}})");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->text, "a");
  EXPECT_TRUE(read->flag);  // missing key takes its declared value; "Flag" is another key
  EXPECT_EQ(read->small, 7u);
  EXPECT_EQ(read->ratio, 3.0);
  EXPECT_FALSE(read->maybe);
  ASSERT_EQ(read->pairs.size(), 1u);
  EXPECT_EQ(read->pairs[0].name, "p");
  EXPECT_EQ(read->counts, (std::map<std::string, std::uint32_t>{{"a", 3}, {"b", 1}}));
  EXPECT_EQ(read->tags, (std::set<std::string>{"x", "y"}));
  EXPECT_EQ(read->free, Value::parse(R"({"z":[1,2.5,"s"]})"));
}

TEST(RecordReading, ArrayInKeyOrder) {
  auto read = from_value<Sample>(Value::parse(R"(["a", false, 4])"));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->text, "a");
  EXPECT_FALSE(read->flag);
  EXPECT_EQ(read->small, 4u);
  EXPECT_EQ(read->wide, 0);
}

struct Case {
  const char* input;
  const char* text_message;  // with the position
  const char* value_message;
};

TEST(RecordReading, FailuresFromTextAndFromValue) {
  const Case cases[] = {
      {R"(5)", "invalid type: integer `5`, expected struct Sample at line 1 column 1",
       "invalid type: integer `5`, expected struct Sample"},
      {R"("x\n\"y")", R"(invalid type: string "x\n\"y", expected struct Sample at line 1 column 8)",
       R"(invalid type: string "x\n\"y", expected struct Sample)"},
      {R"({})", "missing field `text` at line 1 column 2", "missing field `text`"},
      {R"([])", "invalid length 0, expected struct Sample with 12 elements at line 1 column 2",
       "invalid length 0, expected struct Sample with 12 elements"},
      {R"({"text":null})", "invalid type: null, expected a string at line 1 column 13",
       "invalid type: null, expected a string"},
      {R"({"text":"a","flag":"true"})", R"(invalid type: string "true", expected a boolean at line 1 column 26)",
       R"(invalid type: string "true", expected a boolean)"},
      {R"({"text":"a","small":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 23",
       "invalid value: integer `-1`, expected u32"},
      {R"({"text":"a","small":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 31",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"text":"a","small":2.0})", "invalid type: floating point `2.0`, expected u32 at line 1 column 24",
       "invalid type: floating point `2.0`, expected u32"},
      {R"({"text":"a","wide":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 39",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"text":"a","index":-1})", "invalid value: integer `-1`, expected usize at line 1 column 23",
       "invalid value: integer `-1`, expected usize"},
      {R"({"text":"a","index":18446744073709551616})",
       "invalid type: floating point `18446744073709552000.0`, expected usize at line 1 column 41",
       "invalid type: floating point `18446744073709552000.0`, expected usize"},
      {R"({"text":"a","ratio":true})", "invalid type: boolean `true`, expected f64 at line 1 column 25",
       "invalid type: boolean `true`, expected f64"},
      {R"({"text":"a","pairs":{}})", "invalid type: map, expected a sequence at line 1 column 21",
       "invalid type: map, expected a sequence"},
      {R"({"text":"a","pairs":[{"count":1}]})", "missing field `name` at line 1 column 33", "missing field `name`"},
      {R"({"text":"a","counts":[]})", "invalid type: sequence, expected a map at line 1 column 22",
       "invalid type: sequence, expected a map"},
      {R"(["a",true,1,2,3,4.5,null,[],{},[],null,null,"extra"])", "trailing characters at line 1 column 45",
       "invalid length 13, expected fewer elements in array"},
      {R"({"text":"a","maybe":1e-7})", "invalid type: floating point `0.0000001`, expected a string at line 1 column 25",
       "invalid type: floating point `0.0000001`, expected a string"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_error(c.input), c.text_message) << c.input;
    EXPECT_EQ(value_error(c.input), c.value_message) << c.input;
  }
}

TEST(RecordReading, TextOnlyFailures) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"text":"a","text":"b"})", "duplicate field `text` at line 1 column 19"},
      {"{\"text\":\"a\",\n  \"text\" : 1}", "duplicate field `text` at line 2 column 10"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {R"({"text":"a"} x)", "trailing characters at line 1 column 14"},
      {R"({"text":"a"}{})", "trailing characters at line 1 column 13"},
      {"\xEF\xBB\xBF{\"text\":\"a\"}", "expected value at line 1 column 1"},
      {R"({"text":"a","other":[1,}})", "expected value at line 1 column 24"},
      {"{\"text\":\n null}", "invalid type: null, expected a string at line 2 column 6"},
  };
  for (const auto& [input, message] : cases) EXPECT_EQ(text_error(input), message) << input;
}

TEST(RecordReading, BlanksAroundTheTextAreAllowed) {
  auto read = from_text<Sample>(" \t\r\n{\"text\":\"a\"}\n\n");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->text, "a");
}

TEST(RecordReading, TheFirstFailureInDocumentOrderWins) {
  EXPECT_EQ(value_error(R"({"small":-1})"), "invalid value: integer `-1`, expected u32");
  EXPECT_EQ(text_error(R"({"small":-1,"text":"a","text":"b"})"),
            "invalid value: integer `-1`, expected u32 at line 1 column 12");
}

TEST(RecordReading, NestingDeeperThan127LevelsIsRefused) {
  const std::string deep_ok = R"({"text":"a","free":)" + std::string(126, '[') + std::string(126, ']') + "}";
  EXPECT_TRUE(from_text<Sample>(deep_ok));
  const std::string too_deep = R"({"text":"a","free":)" + std::string(127, '[') + std::string(127, ']') + "}";
  EXPECT_EQ(text_error(too_deep), "recursion limit exceeded at line 1 column 146");
  const std::string hostile(10'000, '[');
  EXPECT_EQ(text_error(hostile), "recursion limit exceeded at line 1 column 128");
  EXPECT_EQ(text_error(std::string(5'000, '{') ), "key must be a string at line 1 column 2");
}

TEST(ValueParsing, SyntaxFailures) {
  const std::pair<std::string, std::string> cases[] = {
      {"  ", "EOF while parsing a value at line 1 column 2"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {R"({"a")", "EOF while parsing an object at line 1 column 4"},
      {R"({"a":)", "EOF while parsing a value at line 1 column 5"},
      {R"("ab)", "EOF while parsing a string at line 1 column 3"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"x", "expected value at line 1 column 1"},
      {"trux", "expected ident at line 1 column 4"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {R"({"a" 1})", "expected `:` at line 1 column 6"},
      {R"({"a":1 "b"})", "expected `,` or `}` at line 1 column 8"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {R"({"a":1,})", "trailing comma at line 1 column 8"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"[-]", "invalid number at line 1 column 3"},
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {R"("\q")", "invalid escape at line 1 column 3"},
      {"\"\xFF\"", "invalid unicode code point at line 1 column 2"},
      {"1e400", "number out of range at line 1 column 5"},
      {"[1]]", "trailing characters at line 1 column 4"},
  };
  for (const auto& [input, message] : cases) {
    auto read = parse(input);
    EXPECT_EQ(read ? "read" : read.error(), message) << input;
  }
}

// A fault at the end of a large text is worded without a tree of all that comes before it,
// which would take many times the text's size.
TEST(ValueParsing, AFaultAtTheEndOfALargeTextCostsNoTree) {
  if (!testing::address_space_caps_work()) GTEST_SKIP() << "a sanitizer's allocator needs more room than the cap";
  std::string zeros = "[";
  for (int i = 0; i < 5'000'000; ++i) zeros += "0,";
  std::string objects = R"({"a":[)";
  for (int i = 0; i < 2'000'000; ++i) objects += "{},";
  objects += "{}]";
  const std::pair<std::string, std::string> cases[] = {
      {zeros + "]", "trailing comma at line 1 column 10000002"},
      {objects + " 1}", "expected `,` or `}` at line 1 column 6000011"},
  };
  for (const auto& [input, message] : cases) {
    const std::string said = testing::run_with_headroom(std::size_t{128} << 20, [&] {
      auto read = parse(input);
      return read ? std::string("read") : read.error();
    });
    EXPECT_EQ(said, message) << input.substr(0, 20);
  }
}

// What the counts see is what a parse would build: brackets, commas and colons inside strings,
// escaped quotes included, are text.
TEST(ValueParsing, ValuesAndMembersAreCountedWithoutATree) {
  struct Case {
    std::string text;
    std::size_t values;
    std::optional<std::size_t> members;
  };
  const Case cases[] = {
      {"7", 1, std::nullopt},
      {R"( {"a":1,"b":[2,{"c":null}]} )", 9, 2},
      {R"({"a":"[,:{\"}","b\\":"]"})", 5, 2},
      {R"(["{\"a\":1,","x"])", 3, std::nullopt},
      {"{}", 2, 0},
      {R"({"a":{"b":1,"c":2}})", 7, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(detail::value_count(c.text), c.values) << c.text;
    EXPECT_EQ(detail::member_count(c.text), c.members) << c.text;
  }
}

TEST(ValueParsing, RepeatedKeyKeepsItsLastValue) {
  auto read = parse(R"({"a":1,"a":{"b":2}})");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, Value::parse(R"({"a":{"b":2}})"));
}

}  // namespace
}  // namespace tirnel::json::sample
