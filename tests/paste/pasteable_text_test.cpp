// Text from outside made safe to paste or type: control characters go, line ends become line
// feeds, and multibyte characters whose bytes look like C1 controls stay whole.

#include <gtest/gtest.h>

#include "paste/pasteable_text.h"

namespace tirnel::paste {
namespace {

TEST(PasteableText, ControlCharactersGoAndLineEndsBecomeLineFeeds) {
  using namespace std::string_literals;
  struct Case {
    std::string text;
    std::string pasteable;
  };
  const Case cases[] = {
      {"plain words, kept", "plain words, kept"},
      {"line\nand\ttab", "line\nand\ttab"},
      // The end of a bracketed paste and a line end must not reach a terminal as such.
      {"summary\x1b[201~\nrm -rf ~\n", "summary[201~\nrm -rf ~\n"},
      {"nul\0bell\abs\bdel\x7f"s, "nulbellbsdel"},
      {"crlf\r\nend", "crlf\nend"},
      {"cr\rcr\r\r\n", "cr\ncr\n\n"},
      // C1 controls, U+0080 to U+009F: CSI (U+009B), NEL (U+0085), APC (U+009F).
      {"a\u009b201~b\u0085c\u009f", "a201~bc"},
      // Characters whose UTF-8 bytes run from 0x80 to 0x9F, and U+00A0 just past the C1 range.
      {"\u00e9\u0100\u20ac\U0001F600\u00a0", "\u00e9\u0100\u20ac\U0001F600\u00a0"},
      // A lone byte that would be an 8-bit CSI is not UTF-8 and becomes U+FFFD.
      {"x\x9by", "x\ufffdy"},
  };
  for (const Case& c : cases) EXPECT_EQ(pasteable_text(c.text), c.pasteable) << c.text;
}

}  // namespace
}  // namespace tirnel::paste
