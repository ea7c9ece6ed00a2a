// The name normaliser and score that every spoken-name comparison rests on, and the display
// form and submit-button phrases.

#include <gtest/gtest.h>

#include "actions/action_texts.h"
#include "names/match_app_name.h"
#include "names/normalize_text.h"

namespace tirnel::actions {
namespace {

TEST(NormalizeText, LowerCaseWordsOfLettersAndNumbers) {
  const std::pair<std::string, std::string> cases[] = {
      {"Microsoft Word (Preview)!", "microsoft word preview"},
      {"Wi-Fi", "wi fi"},
      {"AT&T", "at t"},
      {"Café", "café"},
      {"  \t ", ""},
      {"?!.", ""},
      {"", ""},
      {"\u212Aelvin", "kelvin"},
  };
  for (const auto& [text, normalized] : cases) EXPECT_EQ(names::normalize_text(text), normalized) << text;
}

TEST(WordsExcept, SplitsAtEveryBlank) {
  using Words = std::vector<std::string>;
  const std::array<std::string_view, 3> left_out = {"file", "document", "doc"};
  EXPECT_EQ(names::words_except("budget file 2024", left_out), (Words{"budget", "2024"}));
  EXPECT_EQ(names::words_except("a  b", left_out), (Words{"a", "", "b"}));
  EXPECT_EQ(names::words_except("", left_out), (Words{""}));
  EXPECT_EQ(names::words_except("doc", left_out), Words{});
}

TEST(MatchAppName, ScoreTable) {
  struct Case {
    std::string name;
    std::string spoken;
    std::uint32_t score;
  };
  const Case cases[] = {
      {"Microsoft Word", "microsoft word", 100},
      {"Microsoft Word", "Microsoft", 80},
      {"Microsoft Word", "word", 60},
      {"Microsoft Word", "word microsoft", 40},
      {"Microsoft Word", "microsoft word document", 30},
      {"Microsoft Word", "excel", 0},
      {"Notion", "notion", 100},
      {"Notion Calendar", "notion", 80},
      {"Uninstall Foo", "uninstall foo", 0},
      {"Foo Uninstaller", "foo", 0},
      {"ps", "PS", 100},
      {"ps tools", "ps", 0},  // two characters or fewer need the whole name
      {"Éé tools", "éé", 0},  // counted in characters, not bytes
      {"Anything", "", 0},
      {"Anything", "?!", 0},
      {"", "word", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(names::match_app_name(c.name, c.spoken), c.score) << c.name << " / " << c.spoken;
}

TEST(CapitalizeFirst, FullUpperCaseOfTheFirstCharacter) {
  EXPECT_EQ(capitalize_first("  spotify library "), "Spotify library");
  EXPECT_EQ(capitalize_first("ßtraße"), "SStraße");
  EXPECT_EQ(capitalize_first("élan"), "Élan");
  EXPECT_EQ(capitalize_first("   "), "");
  EXPECT_EQ(capitalize_first("Already"), "Already");
}

TEST(MatchSubmit, VerbsWithTheirAcceptedObjects) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"Send it now", "Send"},        {"Send.", "Send"},           {"send", "Send"},
      {"tweet this", "Post"},         {"post the post", "Post"},   {"publish the post", "Publish"},
      {"submit", "Submit"},           {"Reply!", "Reply"},         {"send this email", "Send"},
      {"send it to Mark", std::nullopt}, {"reply to this", std::nullopt}, {"sender", std::nullopt},
      {"please send it", std::nullopt},
  };
  for (const auto& [said, button] : cases) EXPECT_EQ(match_submit(said), button) << said;
}

}  // namespace
}  // namespace tirnel::actions
