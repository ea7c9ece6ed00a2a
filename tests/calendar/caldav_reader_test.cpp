// The small XML reader of CalDAV answers, address resolution and entity decoding.

#include <gtest/gtest.h>

#include "calendar/caldav.h"

namespace tirnel::calendar {
namespace {

using Texts = std::vector<std::string>;

TEST(XmlElements, FindsElementsByLocalNameWhateverTheirPrefix) {
  struct Case {
    const char* xml;
    const char* name;
    Texts found;
  };
  const Case cases[] = {
      {"<d:href>/a/</d:href><href>/b/</href><D:href/><x:href />", "href", {"/a/", "/b/"}},
      {R"(<d:response><d:href>/c/</d:href><d:prop><cal:href x="1">/in</cal:href></d:prop></d:response>)", "href",
       {"/c/", "/in"}},
      {"<d:response><d:href>/c/</d:href></d:response>", "response", {"<d:href>/c/</d:href>"}},
      {"<d:href>no end <d:href>/later/</d:href>", "href", {"no end <d:href>/later/"}},
      {"<a:href>not closed<b:href>/b/</b:href>", "href", {"/b/"}},
      {"<d:href>&amp;lt;</d:href>", "href", {"&amp;lt;"}},
      {"</d:href><d:href>closed only before", "href", {}},
      {"<d:href><d:href>in</d:href></d:href>", "href", {"<d:href>in"}},
      {"<d:href>a</</d:href>", "href", {"a</"}},
      {"<d:hrefs>x</d:hrefs>", "href", {}},
      {"<d:href", "href", {}},
      {"", "href", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(xml_elements(c.xml, c.name), c.found) << c.xml;
}

TEST(AbsoluteUrl, ResolvesHrefsAgainstTheirBase) {
  struct Case {
    const char* base;
    const char* href;
    const char* expected;
  };
  const Case cases[] = {
      {"https://caldav.example:8443/", "/123/principal/", "https://caldav.example:8443/123/principal/"},
      {"https://caldav.example/123/principal/", "  /123/calendars/\n", "https://caldav.example/123/calendars/"},
      {"https://caldav.example/home/", "work/", "https://caldav.example/home/work/"},
      {"https://caldav.example/home/", "https://p07-caldav.example/123/", "https://p07-caldav.example/123/"},
      {"not a url", " /x/ ", " /x/ "},
  };
  for (const Case& c : cases) EXPECT_EQ(absolute_url(c.base, c.href), c.expected) << c.base << " + " << c.href;
}

TEST(XmlUnescape, DecodesTheNamedEntitiesOnce) {
  EXPECT_EQ(xml_unescape("&lt;a href=&quot;x&quot;&gt; &apos;&#13;&amp;"), "<a href=\"x\"> '\r&");
  EXPECT_EQ(xml_unescape("&amp;lt;"), "&lt;");
  EXPECT_EQ(xml_unescape("&#10;&#x41;"), "&#10;&#x41;");
}

}  // namespace
}  // namespace tirnel::calendar
