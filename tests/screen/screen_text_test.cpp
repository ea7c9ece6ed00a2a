#include "screen/screen_text.h"

#include <gtest/gtest.h>

namespace tirnel::screen {
namespace {

TEST(ScreenText, TidyingDropsControlsAndDirectionMarksAndFoldsWhiteSpace) {
  struct Case {
    const char* raw;
    const char* tidied;
  };
  const Case cases[] = {
      {"  two\twords\n", "two words"},
      {"a\u200Eb\u202Ec\u0085d", "abcd"},
      {"bell\a and\u007F del", "bell and del"},
      {"keep\u200D joiner\u202F", "keep\u200D joiner"},  // outside the dropped range; U+202F is white space
      {"\u2028", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(tidy_text(c.raw), c.tidied) << c.raw;
  EXPECT_EQ(clean_text(" a\tb "), " ab ");
}

TEST(ScreenText, ErrorTextShowsTheCodeInHexadecimal) {
  EXPECT_EQ(error_text({"Element not available.", 0x80040201}), "Element not available. (0x80040201)");
  EXPECT_EQ(error_text({"", 0x1f}), "0x0000001F");
}

}  // namespace
}  // namespace tirnel::screen
