#include "text/url_encode.h"

#include <gtest/gtest.h>

namespace tirnel::text {
namespace {

TEST(UrlEncode, KeepsOnlyUnreservedCharacters) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"", ""},
      {"a b&c", "a%20b%26c"},
      {"Grüße", "Gr%C3%BC%C3%9Fe"},
      {"AZaz09-._~", "AZaz09-._~"},
      {"/?&=+@#%", "%2F%3F%26%3D%2B%40%23%25"},
      {"\n\x7f", "%0A%7F"},
      {"😀", "%F0%9F%98%80"},
  };
  for (const Case& c : cases) EXPECT_EQ(url_encode(c.in), c.out) << c.in;
}

TEST(EncodePathSegment, EncodesSeparatorsAndSegmentsOfDotsAlone) {
  EXPECT_EQ(encode_path_segment("a/b?c#d"), "a%2Fb%3Fc%23d");
  EXPECT_EQ(encode_path_segment(".."), "%2E%2E");
  EXPECT_EQ(encode_path_segment("."), "%2E");
  EXPECT_EQ(encode_path_segment("s.1"), "s.1");
  EXPECT_EQ(encode_path_segment("..."), "...");
}

}  // namespace
}  // namespace tirnel::text
