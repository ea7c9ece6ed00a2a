#include "text/text.h"
#include "text/utf8.h"

#include <gtest/gtest.h>

namespace tirnel::text {
namespace {

TEST(Trim, RemovesUnicodeWhiteSpaceAtBothEnds) {
  struct Case {
    const char* in;
    const char* trimmed;
  };
  const Case cases[] = {
      {"", ""},
      {"  answer\n", "answer"},
      {"\t\r\n\v\f x y \n", "x y"},
      {"\u00a0\u2003no-break and em space\u3000", "no-break and em space"},
      {"\u2028line separator\u2029", "line separator"},
      {"\u200bzero width is not space\u200b", "\u200bzero width is not space\u200b"},
      {"Grüße", "Grüße"},
      {" \n ", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(trim(c.in), c.trimmed) << c.in;
}

// Whole characters only: a cut inside one would leave text that no JSON writer takes.
TEST(LastCharacters, CountsCharactersNotBytes) {
  struct Case {
    const char* in;
    std::size_t count;
    const char* last;
  };
  const Case cases[] = {
      {"", 3, ""},         {"abc", 0, ""},          {"abc", 2, "bc"},
      {"abc", 9, "abc"},   {"Grüße", 3, "üße"},     {"a\U0001F600b", 2, "\U0001F600b"},
  };
  for (const Case& c : cases) EXPECT_EQ(last_characters(c.in, c.count), c.last) << c.in << " " << c.count;
}

TEST(Trim, OneSideAtATime) {
  EXPECT_EQ(trim_start("  a  "), "a  ");
  EXPECT_EQ(trim_end("  a  "), "  a");
}

}  // namespace
}  // namespace tirnel::text
