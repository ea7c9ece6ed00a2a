// Each kind of writing habit applied to a formatted text.

#include "style/apply_style.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tirnel::style {
namespace {

using settings::Rule;

std::string styled(const char* text, const Rule& rule, const std::vector<std::string>& vocabulary = {}) {
  return apply_style(text, rule.category, {rule}, vocabulary);
}

TEST(ApplyStyle, EachKind) {
  const Rule prefer{"chat", "prefer", "okay", "ok"};
  const Rule exclaim{"chat", "no_exclamations", "", ""};
  const Rule dash_to_hyphen{"chat", "no_em_dash", "", "-"};
  const Rule dash_to_stop{"chat", "no_em_dash", "", "."};
  const Rule dash_to_comma{"chat", "no_em_dash", "", ","};
  const Rule final_period{"chat", "no_final_period", "", ""};
  const Rule lower_start{"chat", "lowercase_start", "", ""};
  struct Case {
    const char* text;
    Rule rule;
    const char* result;
  };
  const Case cases[] = {
      {"Okay, okay.", prefer, "Okay, ok."},
      {"okayish and okay's", prefer, "okayish and okay's"},
      {"okay-okay", prefer, "ok-ok"},
      {"éokay okayé okay", prefer, "éokay okayé ok"},
      {"Great!! Really?!", exclaim, "Great. Really?"},
      {"fast — cheap—good", dash_to_hyphen, "fast - cheap - good"},
      {"fast — cheap", dash_to_stop, "fast. cheap"},
      {"fast — cheap", dash_to_comma, "fast, cheap"},
      {"See you.", final_period, "See you"},
      {"See you.  ", final_period, "See you"},
      {"Wait...", final_period, "Wait..."},
      {"Line one.\nLine two.", final_period, "Line one.\nLine two."},
      {"Sounds good", lower_start, "sounds good"},
      {"Élan vital", lower_start, "élan vital"},
      {"I think so", lower_start, "I think so"},
      {"I'm in", lower_start, "I'm in"},
      {"NASA called", lower_start, "NASA called"},
      {"", lower_start, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(styled(c.text, c.rule), c.result) << c.rule.kind << ": " << c.text;
}

TEST(ApplyStyle, VocabularyKeepsItsCapital) {
  const Rule lower_start{"chat", "lowercase_start", "", ""};
  EXPECT_EQ(styled("Tirnel, again", lower_start, {"Tirnel"}), "Tirnel, again");
  EXPECT_EQ(styled("Tirnel, again", lower_start, {"tirnel"}), "tirnel, again");
}

TEST(ApplyStyle, SignOffOnLetters) {
  const Rule sign{"email", "sign_off", "", "Best, Anna"};
  struct Case {
    const char* text;
    const char* result;
  };
  const Case cases[] = {
      {"Hi Tom,\nThe report is ready.\nSee the attachment.\n", "Hi Tom,\nThe report is ready.\nSee the attachment.\n\nBest, Anna"},
      {"  Dear Sam,\r\nOne.\r\nTwo.", "  Dear Sam,\r\nOne.\r\nTwo.\n\nBest, Anna"},
      {"Hi Tom,\nThe report is ready.\nThanks,\nTom", "Hi Tom,\nThe report is ready.\nThanks,\nTom"},
      {"Hi Tom,\nOne.\nTwo.\n\nBest, Anna", "Hi Tom,\nOne.\nTwo.\n\nBest, Anna"},
      {"Hi Tom, and a first line that is longer than forty\nOne.\nTwo.",
       "Hi Tom, and a first line that is longer than forty\nOne.\nTwo."},
      {"Hi Tom,\nOnly two lines.", "Hi Tom,\nOnly two lines."},
      {"The report,\nOne.\nTwo.", "The report,\nOne.\nTwo."},
  };
  for (const Case& c : cases) EXPECT_EQ(styled(c.text, sign), c.result) << c.text;
}

TEST(ApplyStyle, OnlyTheCategorysRulesInStoredOrder) {
  const std::vector<Rule> rules = {
      {"chat", "prefer", "okay", "ok"},
      {"email", "no_exclamations", "", ""},
      {"chat", "prefer", "ok", "k"},  // works on the result of the first
      {"chat", "unknown", "", ""},
  };
  EXPECT_EQ(apply_style("okay!", "chat", rules, {}), "k!");
  EXPECT_EQ(apply_style("okay!", "email", rules, {}), "okay.");
  EXPECT_EQ(apply_style("okay!", "Chat", rules, {}), "okay!");
}

TEST(ApplyStyle, PreferWithoutAWordChangesNothing) {
  EXPECT_EQ(styled("any text", Rule{"chat", "prefer", "", "x"}), "any text");
}

}  // namespace
}  // namespace tirnel::style
