#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "read_failures.h"

#include "hotkey/default_bindings.h"
#include "settings/settings.h"

namespace tirnel::settings {
namespace {


// The defaults as a reader gives them for keys that are missing: the two flags are false.
Settings defaults_read_from_nothing() {
  Settings s = default_settings();
  s.mute_default_applied = false;
  s.light_default_applied = false;
  return s;
}

TEST(DeserializeSettings, TakesWhatIsGivenAndDefaultsTheRest) {
  struct Case {
    const char* input;
    void (*change)(Settings&);
  };
  const Case cases[] = {
      {"{}", [](Settings&) {}},
      {"[]", [](Settings&) {}},
      {R"({"Language": "fr", "LANGUAGE": 5})", [](Settings&) {}},
      {R"({"unknown": {"deep": [1, null, {"x": true}]}, "other": null})", [](Settings&) {}},
      {R"({"history_hours": 48})", [](Settings& s) { s.history_hours = 48; }},
      {R"({"history_hours": 0, "notes_days": 4294967295})",
       [](Settings& s) {
         s.history_hours = 0;
         s.notes_days = 4294967295u;
       }},
      {R"({"style_seen": {"any name": 1}})", [](Settings& s) { s.style_seen = {{"any name", 1}}; }},
      {R"({"shortcuts": [[17, 91]]})", [](Settings& s) { s.shortcuts.dictate = {17, 91}; }},
      {R"({"private_mode": "sometimes", "format_level": "medium"})",
       [](Settings& s) {
         s.private_mode = "sometimes";
         s.format_level = "medium";
       }},
      {R"(["de", "high"])",
       [](Settings& s) {
         s.language = "de";
         s.format_level = "high";
       }},
      {R"({"mute_default_applied": true, "snippets": [["a", "b"]], "style_rules": [["c", "k"]]})",
       [](Settings& s) {
         s.mute_default_applied = true;
         s.snippets = {{"a", "b"}};
         s.style_rules = {{"c", "k", "", ""}};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    Settings expected = defaults_read_from_nothing();
    c.change(expected);
    const auto read = deserialize_settings(nlohmann::json::parse(c.input));
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(*read, expected);
  }
}

TEST(DeserializeSettings, ReadsAllTwentyFiveKeysByPosition) {
  const nlohmann::json array = nlohmann::json::parse(R"([
    "de", "high", ["w"], [["t", "x"]], {"cancel": []}, "USB", false, false, false, true, 1, 2,
    false, "Ana", "Spanish", "gmail", true, "always", ["Slack"], "small", false,
    [["chat", "no_em_dash", "", "-"]], {"k": 3}, true, true])");
  const auto read = deserialize_settings(array);
  ASSERT_TRUE(read.ok()) << read.error();
  Settings expected{"de", "high", {"w"}, {{"t", "x"}}, hotkey::default_bindings(), "USB", false, false,
                    false, true, 1, 2, false, "Ana", "Spanish", "gmail", true, "always", {"Slack"},
                    "small", false, {{"chat", "no_em_dash", "", "-"}}, {{"k", 3}}, true, true};
  expected.shortcuts.cancel = {};
  EXPECT_EQ(*read, expected);
}

TEST(DeserializeSettings, FailsWholeOnTheFirstBadValue) {
  expect_read_failures(deserialize_settings, {
      {R"({"history_hours": -1})", "invalid value: integer `-1`, expected u32"},
      {R"({"history_hours": 4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"notes_days": 30.5})", "invalid type: floating point `30.5`, expected u32"},
      {R"({"notes_days": "90"})", "invalid type: string \"90\", expected u32"},
      {R"({"sounds": "true"})", "invalid type: string \"true\", expected a boolean"},
      {R"({"sounds": 1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"sounds": null})", "invalid type: null, expected a boolean"},
      {R"({"mic": null})", "invalid type: null, expected a string"},
      {R"({"language": ["en"]})", "invalid type: sequence, expected a string"},
      {R"({"vocabulary": "Tirnel"})", "invalid type: string \"Tirnel\", expected a sequence"},
      {R"({"vocabulary": [1]})", "invalid type: integer `1`, expected a string"},
      {R"({"private_apps": {}})", "invalid type: map, expected a sequence"},
      {R"({"style_seen": []})", "invalid type: sequence, expected a map"},
      {R"({"style_seen": {"k": -2}})", "invalid value: integer `-2`, expected u32"},
      {R"({"style_seen": {"k": true}})", "invalid type: boolean `true`, expected u32"},
      {R"({"shortcuts": null})", "invalid type: null, expected struct Bindings"},
      {R"({"shortcuts": {"dictate": [17.5]}})", "invalid type: floating point `17.5`, expected u32"},
      {R"({"snippets": {}})", "invalid type: map, expected a sequence"},
      {R"({"snippets": [{"trigger": "t"}]})", "missing field `text`"},
      {R"({"snippets": [1]})", "invalid type: integer `1`, expected struct Snippet"},
      {R"({"style_rules": [["chat"]]})", "invalid length 1, expected struct Rule with 4 elements"},
      {R"({"language": "de", "sounds": 0})", "invalid type: integer `0`, expected a boolean"},
      {R"(["de", 5])", "invalid type: integer `5`, expected a string"},
      {R"("en")", "invalid type: string \"en\", expected struct Settings"},
      {"3", "invalid type: integer `3`, expected struct Settings"},
      {"null", "invalid type: null, expected struct Settings"},
  });
  const auto too_long = deserialize_settings(nlohmann::json::parse(
      R"(["de", "high", [], [], {}, "", true, true, true, false, 24, 90, true, "", "", "auto",)"
      R"( false, "off", [], "base", true, [], {}, true, true, false, true])"));
  ASSERT_FALSE(too_long.ok());
  EXPECT_EQ(too_long.error(), "invalid length 27, expected fewer elements in array");
}

TEST(SerializeSettings, GivesEveryKeyAndReadsBackUnchanged) {
  const nlohmann::json value = serialize_settings(default_settings());
  EXPECT_EQ(value.size(), 26u);
  EXPECT_EQ(value.begin().key(), "auto_learn") << "members sorted by name";
  EXPECT_EQ(value["shortcuts"], serialize_bindings(hotkey::default_bindings()));
  EXPECT_EQ(value["style_seen"], nlohmann::json::object());
  EXPECT_EQ(*deserialize_settings(value), default_settings());

  Settings rich = default_settings();
  rich.vocabulary = {"Tirnel", "naïve"};
  rich.snippets = {{"", ""}};
  rich.style_rules = {{"email", "sign_off", "", "Best,\nAna"}};
  rich.style_seen = {{"b", 2}, {"a", 4294967295u}};
  rich.history_hours = 48;
  rich.light_default_applied = false;
  EXPECT_EQ(*deserialize_settings(serialize_settings(rich)), rich);
}

}  // namespace
}  // namespace tirnel::settings
