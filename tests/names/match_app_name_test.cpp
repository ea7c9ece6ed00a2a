#include <gtest/gtest.h>

#include "names/match_app_name.h"
#include "names/normalize_text.h"

namespace tirnel::names {
namespace {

TEST(NormalizeText, LowersAndKeepsOnlyWordsOfLettersAndNumbers) {
  EXPECT_EQ(normalize_text("Microsoft Word (Preview)!"), "microsoft word preview");
  EXPECT_EQ(normalize_text("Wi-Fi"), "wi fi");
  EXPECT_EQ(normalize_text("AT&T"), "at t");
  EXPECT_EQ(normalize_text("Café"), "café");
  EXPECT_EQ(normalize_text("  \t "), "");
  EXPECT_EQ(normalize_text("?!."), "");
}

TEST(MatchAppName, ScoresByTheFirstRuleThatApplies) {
  struct Case {
    const char* name;
    const char* spoken;
    std::uint32_t score;
  };
  const Case cases[] = {
      {"Microsoft Word", "microsoft word", 100},
      {"Microsoft Word", "Microsoft-Word!", 100},
      {"Microsoft Word", "microsoft", 80},
      {"Microsoft Word", "word", 60},
      {"Microsoft Word", "word microsoft", 40},
      {"Microsoft Word", "microsoft word document", 30},
      {"Microsoft Word", "excel", 0},
      {"Microsoft Word", "micro", 0},  // a prefix of a word is no word
      {"Notion", "notion", 100},
      {"Notion Calendar", "notion", 80},
      {"ps", "PS", 100},
      {"ps tools", "ps", 0},  // two characters need the exact name
      {"Uninstall Foo", "uninstall foo", 0},
      {"Foo Uninstaller", "foo", 0},
      {"Anything", "", 0},
      {"Anything", "?!", 0},
      {"", "", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(match_app_name(c.name, c.spoken), c.score) << c.name << " / " << c.spoken;
}

}  // namespace
}  // namespace tirnel::names
