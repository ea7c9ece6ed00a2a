#include "json/writer.h"

#include <gtest/gtest.h>

#include <limits>

#include "json/reader.h"
#include "sample_record.h"

namespace tirnel::json::sample {
namespace {

Sample filled() {
  Sample s;
  s.text = "q\"\\\n\x01é";
  s.flag = true;
  s.small = 4294967295u;
  s.wide = -5;
  s.index = 18446744073709551615u;
  s.ratio = 3.0;
  s.maybe = "m";
  s.pairs = {{"p", 2}};
  s.counts = {{"b", 1}, {"a", 2}};
  s.tags = {"y", "x"};
  s.free = Value::parse(R"({"z":[],"a":{}})");
  return s;
}

TEST(RecordWriting, CompactKeepsDeclaredOrderAndOmitsNone) {
  EXPECT_EQ(to_text(filled()),
            R"({"text":"q\"\\\n\u0001é","flag":true,"small":4294967295,"wide":-5,"index":18446744073709551615,)"
            R"("ratio":3.0,"maybe":"m","pairs":[{"name":"p","count":2}],"counts":{"a":2,"b":1},"tags":["x","y"],)"
            R"("free":{"a":{},"z":[]}})");
}

TEST(RecordWriting, PrettyUsesTwoBlanksAndNoFinalLineBreak) {
  Sample s;
  s.pairs = {{"p", 2}};
  s.omitted = 7;
  EXPECT_EQ(to_text(s, Layout::Pretty),
            "{\n"
            "  \"text\": \"start\",\n"
            "  \"flag\": false,\n"
            "  \"small\": 0,\n"
            "  \"wide\": 0,\n"
            "  \"index\": 0,\n"
            "  \"ratio\": 0.0,\n"
            "  \"maybe\": null,\n"
            "  \"pairs\": [\n"
            "    {\n"
            "      \"name\": \"p\",\n"
            "      \"count\": 2\n"
            "    }\n"
            "  ],\n"
            "  \"counts\": {},\n"
            "  \"tags\": [],\n"
            "  \"free\": null,\n"
            "  \"omitted\": 7\n"
            "}");
}

TEST(RecordWriting, WrittenRecordReadsBackEqual) {
  const Sample s = filled();
  for (const Layout layout : {Layout::Compact, Layout::Pretty}) {
    auto back = from_text<Sample>(to_text(s, layout));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(to_text(*back), to_text(s));
  }
  auto from_value_form = from_value<Sample>(to_value(s));
  ASSERT_TRUE(from_value_form) << from_value_form.error();
  EXPECT_EQ(to_text(*from_value_form), to_text(s));
}

TEST(ValueWriting, BuiltValuesGoOutSortedByName) {
  Value v;
  v["zeta"] = 1;
  v["alpha"] = Value::array({true, nullptr, "x"});
  v["Beta"] = Value::object();
  EXPECT_EQ(dump(v), R"({"Beta":{},"alpha":[true,null,"x"],"zeta":1})");
  EXPECT_EQ(dump(v, Layout::Pretty),
            "{\n  \"Beta\": {},\n  \"alpha\": [\n    true,\n    null,\n    \"x\"\n  ],\n  \"zeta\": 1\n}");
}

TEST(ValueWriting, StringsEscapeOnlyWhatJsonNeedsAndRepairBadUtf8) {
  EXPECT_EQ(dump(Value("\b\f\t\x1f\x7f/€")), "\"\\b\\f\\t\\u001f\x7f/€\"");
  EXPECT_EQ(dump(Value(std::string("a\xFF" "b\xC0\xAF"))), "\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD\"");
}

// Arrays in objects in arrays ..., `depth` of each, around 1; built and freed by nlohmann's
// values without recursion.
template <class J>
J nested(std::size_t depth) {
  J value = 1;
  for (std::size_t i = 0; i < depth; ++i) {
    J array = J::array();
    array.push_back(std::move(value));
    J object = J::object();
    object["k"] = std::move(array);
    value = std::move(object);
  }
  return value;
}

std::string nested_text(std::size_t depth) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += "{\"k\":[";
  text += '1';
  for (std::size_t i = 0; i < depth; ++i) text += "]}";
  return text;
}

TEST(ValueWriting, NestingDeeperThanTheStackIsWrittenWhole) {
  constexpr std::size_t depth = 100'000;
  EXPECT_EQ(dump(nested<Value>(depth)), nested_text(depth));
  EXPECT_EQ(dump(nested<OrderedValue>(depth)), nested_text(depth));
  EXPECT_EQ(dump(nested<Value>(2), Layout::Pretty),
            "{\n  \"k\": [\n    {\n      \"k\": [\n        1\n      ]\n    }\n  ]\n}");
}

TEST(FloatWriting, ShortestRoundTripWithFractionOrExponent) {
  const std::pair<double, const char*> cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {3.0, "3.0"},
      {0.1, "0.1"},
      {-2.5, "-2.5"},
      {123.456, "123.456"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1.5e17, "1.5e17"},
      {0.0001, "0.0001"},
      {1e-5, "0.00001"},
      {1.5e-7, "1.5e-7"},
      {1e-7, "1e-7"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
      {std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(format_f64(value), text) << text;
}

TEST(FloatWriting, EveryWrittenFloatReadsBackExactly) {
  for (const double value : {0.1 + 0.2, 1.0 / 3.0, 5e-324, 123456789.125, 9007199254740993.0}) {
    auto back = parse(format_f64(value));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->get<double>(), value);
  }
}

}  // namespace
}  // namespace tirnel::json::sample
