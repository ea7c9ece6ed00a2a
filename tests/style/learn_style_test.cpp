// Writing habits read from one edit, and the stored rules a new one supersedes.

#include "style/learn_style.h"

#include <gtest/gtest.h>

#include <vector>

namespace tirnel::settings {
void PrintTo(const Rule& rule, std::ostream* out) { *out << rule_key(rule); }
}  // namespace tirnel::settings

namespace tirnel::style {
namespace {

using settings::Rule;
using Rules = std::vector<Rule>;

TEST(LearnStyle, FromEdits) {
  struct Case {
    const char* category;
    const char* pasted;
    const char* before;
    const char* after;
    Rules learned;
  };
  const Case cases[] = {
      {"docs", "Great!", "Note: Great!", "Note: Great", {{"docs", "no_exclamations", "", ""}}},
      {"docs", "Great!", "Note: Good!", "Note: Good", {}},  // the field never held the dictation
      {"docs", "Great!", "Great!", "Great!", {}},           // nothing changed
      {"docs", "fast — cheap", "fast — cheap", "fast - cheap", {{"docs", "no_em_dash", "", "-"}}},
      {"docs", "fast — cheap", "fast — cheap", "fast. Cheap", {{"docs", "no_em_dash", "", "."}}},
      {"docs", "fast — cheap", "fast — cheap", "fast, cheap", {{"docs", "no_em_dash", "", ","}}},
      {"chat", "okay then", "okay then", "ok then", {{"chat", "prefer", "okay", "ok"}}},
      {"chat", "Okay then", "Okay then", "OK then", {{"chat", "prefer", "Okay", "OK"}}},
      {"chat", "see you till 5", "see you till 5", "see you until 5", {{"chat", "prefer", "till", "until"}}},
      {"chat", "okayish", "okayish", "okish", {}},  // not a whole word
      {"chat", "Sure thing.", "Sure thing.", "Sure thing", {{"chat", "no_final_period", "", ""}}},
      {"chat", "Sure thing.", "Sure thing.", "sure thing.", {{"chat", "lowercase_start", "", ""}}},
      {"docs", "Sure thing.", "Sure thing.", "sure thing", {}},  // chat habits only in chat
      {"chat", "Sure.\nThing.", "Sure.\nThing.", "sure.\nThing", {}},  // one line only
      {"email", "See you then.", "See you then.", "See you then.\nCheers, Tom", {{"email", "sign_off", "", "Cheers, Tom"}}},
      {"email", "See you then.", "See you then.\n-- old", "See you then.\nCheers, Tom\n-- old",
       {{"email", "sign_off", "", "Cheers, Tom"}}},
      {"email", "See you then.", "See you then.", "See you then. Cheers, Tom", {}},  // no line break first
      {"email", "See you then.", "See you then.", "See you then.\n12345", {}},          // no letter
      {"email", "See you then.", "See you then.", "See you then.\nA\nB\nC\nD", {}},     // four lines
      {"email", "See you then.", "See you then.\n-- old", "See you then.\nCheers\n-- new", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(learn_style(c.category, c.pasted, c.before, c.after), c.learned) << c.category << ": " << c.after;
  }
}

TEST(LearnStyle, SeveralHabitsInOrder) {
  EXPECT_EQ(learn_style("chat", "yeah okay!", "yeah okay!", "yes ok."),
            (Rules{{"chat", "no_exclamations", "", ""}, {"chat", "prefer", "okay", "ok"}, {"chat", "prefer", "yeah", "yes"}}));
}

TEST(RemoveRule, OneSignOffPerCategoryAndOnePreferencePerWord) {
  const Rules stored = {
      {"email", "sign_off", "", "Best"},       {"chat", "sign_off", "", "Cheers"},
      {"chat", "prefer", "okay", "ok"},        {"chat", "prefer", "yes", "yep"},
      {"chat", "no_em_dash", "", "-"},         {"docs", "no_em_dash", "", "-"},
  };
  EXPECT_EQ(remove_rule(stored, {"email", "sign_off", "", "Thanks"}),
            (Rules{stored[1], stored[2], stored[3], stored[4], stored[5]}));
  EXPECT_EQ(remove_rule(stored, {"chat", "prefer", "okay", "OK"}),
            (Rules{stored[0], stored[1], stored[3], stored[4], stored[5]}));
  EXPECT_EQ(remove_rule(stored, {"chat", "no_em_dash", "", "."}),
            (Rules{stored[0], stored[1], stored[2], stored[3], stored[5]}));
}

}  // namespace
}  // namespace tirnel::style
