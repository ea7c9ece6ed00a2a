#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "read_failures.h"

#include "hotkey/default_bindings.h"
#include "settings/bindings.h"

namespace tirnel::settings {
namespace {


TEST(DeserializeBindings, FillsMissingChordsFromTheDefaults) {
  struct Case {
    const char* input;
    Bindings expected;
  };
  auto defaults_with = [](auto change) {
    Bindings b = hotkey::default_bindings();
    change(b);
    return b;
  };
  const Case cases[] = {
      {"{}", hotkey::default_bindings()},
      {"[]", hotkey::default_bindings()},
      {R"({"cancel": []})", defaults_with([](Bindings& b) { b.cancel = {}; })},
      {R"({"Dictate": "anything", "other": {"x": null}})", hotkey::default_bindings()},
      {"[[17, 91]]", defaults_with([](Bindings& b) { b.dictate = {17, 91}; })},
      {"[[1], [2], [3], [4], [5], [6]]", {{1}, {2}, {3}, {4}, {5}, {6}}},
      {R"({"dictate": [17, 17]})", defaults_with([](Bindings& b) { b.dictate = {17, 17}; })},
      {R"({"copy_last": [300, 4294967295, 0]})",
       defaults_with([](Bindings& b) { b.copy_last = {300, 4294967295u, 0}; })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const auto read = deserialize_bindings(nlohmann::json::parse(c.input));
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(*read, c.expected);
  }
}

TEST(DeserializeBindings, RejectsWhatIsNoChordOrNoRecord) {
  expect_read_failures(deserialize_bindings, {
      {R"({"dictate": [-1]})", "invalid value: integer `-1`, expected u32"},
      {R"({"dictate": [4294967296]})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"dictate": [17.5]})", "invalid type: floating point `17.5`, expected u32"},
      {R"({"dictate": ["17"]})", "invalid type: string \"17\", expected u32"},
      {R"({"dictate": [null]})", "invalid type: null, expected u32"},
      {R"({"dictate": 17})", "invalid type: integer `17`, expected a sequence"},
      {R"({"dictate": null})", "invalid type: null, expected a sequence"},
      {"[[], [], [], [], [], [], []]", "invalid length 7, expected fewer elements in array"},
      {"null", "invalid type: null, expected struct Bindings"},
      {R"("ctrl")", "invalid type: string \"ctrl\", expected struct Bindings"},
      {"5", "invalid type: integer `5`, expected struct Bindings"},
      {"true", "invalid type: boolean `true`, expected struct Bindings"},
  });
}

TEST(SerializeBindings, CompactFormKeepsFieldOrderAndEmptyChords) {
  EXPECT_EQ(serialize_bindings_compact(hotkey::default_bindings()),
            R"({"dictate":[17,91],"hands_free":[17,91,32],"command":[17,91,18],)"
            R"("paste_last":[16,18,90],"copy_last":[16,18,88],"cancel":[27]})");
  Bindings odd = hotkey::default_bindings();
  odd.cancel = {};
  odd.dictate = {91, 17, 17};
  EXPECT_EQ(serialize_bindings_compact(odd),
            R"({"dictate":[91,17,17],"hands_free":[17,91,32],"command":[17,91,18],)"
            R"("paste_last":[16,18,90],"copy_last":[16,18,88],"cancel":[]})");
}

TEST(SerializeBindings, ValueHoldsTheSixChordsInNameOrderAndReadsBack) {
  const nlohmann::json value = serialize_bindings(hotkey::default_bindings());
  EXPECT_EQ(value.dump(),
            R"({"cancel":[27],"command":[17,91,18],"copy_last":[16,18,88],"dictate":[17,91],)"
            R"("hands_free":[17,91,32],"paste_last":[16,18,90]})");
  Bindings odd{{}, {1}, {2, 2}, {4294967295u}, {}, {}};
  EXPECT_EQ(*deserialize_bindings(serialize_bindings(odd)), odd);
}

}  // namespace
}  // namespace tirnel::settings
