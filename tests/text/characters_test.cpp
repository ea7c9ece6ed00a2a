// Characters by position and property, and the replacements built on them.

#include "text/characters.h"

#include <gtest/gtest.h>

namespace tirnel::text {
namespace {

TEST(Characters, PositionsNeverSplitASequence) {
  const std::string text = "aé€😀";
  std::vector<std::size_t> lengths;
  for (std::size_t at = 0; at < text.size(); at += lengths.back()) lengths.push_back(character_at(text, at).length);
  EXPECT_EQ(lengths, (std::vector<std::size_t>{1, 2, 3, 4}));
  EXPECT_EQ(character_before(text, text.size()).value, U'😀');
  EXPECT_EQ(character_before(text, text.size()).length, 4u);
  EXPECT_EQ(character_before(text, 3).value, U'é');
}

TEST(Characters, AnIllFormedByteReadsAsOneReplacementCharacter) {
  const std::string text = "a\xC3(\xFF";
  EXPECT_EQ(character_at(text, 1).value, 0xFFFDu);
  EXPECT_EQ(character_at(text, 1).length, 1u);
  EXPECT_EQ(character_before(text, text.size()).value, 0xFFFDu);
  EXPECT_EQ(matching_key(text, [](char32_t c) { return c; }), "a\uFFFD(\uFFFD");
}

TEST(Characters, Properties) {
  EXPECT_TRUE(is_alphanumeric(U'ß'));
  EXPECT_TRUE(is_alphanumeric(U'½'));  // a number, though not a digit
  EXPECT_TRUE(is_alphanumeric(U'漢'));
  EXPECT_FALSE(is_alphanumeric(U'_'));
  EXPECT_FALSE(is_alphanumeric(U'’'));
  EXPECT_TRUE(is_white_space(U'\u2003'));
  EXPECT_FALSE(is_white_space(U'\u200b'));
  EXPECT_TRUE(is_upper(U'Ä'));
  EXPECT_EQ(to_lower("İSTANBUL ÀÉ"), "i̇stanbul àé");  // full lowering: İ becomes two characters
  EXPECT_EQ(ascii_lower("ÀB"), "Àb");
}

TEST(Characters, ReplacementsAndCounts) {
  EXPECT_EQ(replace_all("a..b...c", "..", "."), "a.b..c");
  EXPECT_EQ(replace_all("abc", "", "x"), "abc");
  EXPECT_EQ(count_occurrences("aaaa", "aa"), 2u);
  EXPECT_EQ(count_occurrences("aaaa", ""), 0u);
  // A refused occurrence moves the search on by a whole character.
  EXPECT_EQ(replace_where("ééé", "é", "e", [](std::string_view, std::size_t at) { return at != 2; }), "eée");
}

}  // namespace
}  // namespace tirnel::text
