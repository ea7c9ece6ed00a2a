#include "text/lower_cased.h"

#include <gtest/gtest.h>

namespace tirnel::text {
namespace {

// Characters whose lower case has another length: a cut by byte counts of the lowered text
// would split them or cut the wrong characters.
TEST(LowerCased, CutsMapBackToWholeCharactersAsWritten) {
  struct Case {
    std::string original;
    std::string phrase;
    std::string before;
    std::string after;
  };
  const Case cases[] = {
      {"Call \u212A to Bob", " to ", "Call \u212A", "Bob"},        // Kelvin sign: 3 bytes, lowers to 1
      {"\u0130stanbul to Ann", " to ", "\u0130stanbul", "Ann"},    // U+0130: 2 bytes, lowers to 3
      {"Say HI TO Ann", " to ", "Say HI", "Ann"},
      {"no phrase", " to ", "", ""},
  };
  for (const Case& c : cases) {
    const LowerCased lowered(c.original);
    const std::size_t found = lowered.lower().find(c.phrase);
    if (c.before.empty()) {
      EXPECT_EQ(found, std::string::npos) << c.original;
      continue;
    }
    ASSERT_NE(found, std::string::npos) << c.original;
    EXPECT_EQ(lowered.before(found), c.before) << c.original;
    EXPECT_EQ(lowered.after(found + c.phrase.size()), c.after) << c.original;
  }
}

TEST(LowerCased, PrefixAndSuffixCutsKeepTheRestIntact) {
  const LowerCased kelvin("\u212Aelvin App");
  EXPECT_EQ(kelvin.lower(), "kelvin app");
  EXPECT_TRUE(kelvin.ends_with(" app"));
  EXPECT_EQ(kelvin.without_suffix(4), "\u212Aelvin");
  EXPECT_EQ(kelvin.without_prefix(1), "elvin App");  // the whole three-byte sign goes

  const LowerCased dotted("\u0130\u0130x");  // each lowers to "i" and a combining dot
  EXPECT_EQ(dotted.without_prefix(1), "\u0130x");  // a cut inside a lowered character takes all of it
  EXPECT_EQ(dotted.before(dotted.lower().size()), "\u0130\u0130x");
}

}  // namespace
}  // namespace tirnel::text
