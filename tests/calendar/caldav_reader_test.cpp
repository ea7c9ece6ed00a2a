// Reading CalDAV answers (elements by namespace whatever the prefixes, hostile answers) and
// resolving their addresses.

#include <gtest/gtest.h>

#include <fstream>

#include "calendar/caldav.h"
#include "calendar/dav_xml.h"

namespace tirnel::calendar {
namespace {

using Texts = std::vector<std::string>;

constexpr XmlName kHref{kDavNamespace, "href"};
constexpr XmlName kCalendarData{kCalDavNamespace, "calendar-data"};

// The texts of the elements `name` of `xml`; the reading error when it is no XML.
Texts texts_of(const std::string& xml, XmlName name) {
  const runtime::Result<DavXml> read = DavXml::read(xml);
  if (!read) return {"error: " + read.error()};
  Texts found;
  for (DavXml::Element element : read->elements(name)) found.push_back(read->text(element));
  return found;
}

TEST(DavXml, FindsElementsByNamespaceWhateverTheirPrefix) {
  struct Case {
    const char* what;
    std::string xml;
    XmlName name;
    Texts found;
  };
  const Case cases[] = {
      {"as radicale writes them",
       R"(<?xml version='1.0' encoding='utf-8'?>)"
       R"(<multistatus xmlns="DAV:" xmlns:C="urn:ietf:params:xml:ns:caldav"><response><href>/dana/work/a.ics</href>)"
       R"(<propstat><prop><C:calendar-data>BEGIN:VCALENDAR&#13;)"
       "\n"
       R"(END:VCALENDAR&#13;)"
       "\n"
       R"(</C:calendar-data></prop><status>HTTP/1.1 200 OK</status></propstat></response></multistatus>)",
       kCalendarData, {"BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n"}},
      {"prefixes of the server's choosing",
       R"(<ns0:multistatus xmlns:ns0="DAV:" xmlns:ns1="urn:ietf:params:xml:ns:caldav"><ns0:href>/a/</ns0:href>)"
       R"(<ns1:calendar-data>x</ns1:calendar-data><ns0:href>/b/</ns0:href></ns0:multistatus>)",
       kHref, {"/a/", "/b/"}},
      {"a default namespace and a prefix for the same one",
       R"(<multistatus xmlns="DAV:" xmlns:D="DAV:"><href>/a/</href><D:href>/b/</D:href></multistatus>)", kHref,
       {"/a/", "/b/"}},
      {"a prefix bound to another namespace, or to none",
       R"(<d:multistatus xmlns:d="DAV:" xmlns:x="urn:other"><x:href>/other/</x:href><href>/none/</href>)"
       R"(<d:href>/dav/</d:href></d:multistatus>)",
       kHref, {"/dav/"}},
      {"declarations in an inner scope, undone after it",
       R"(<a:multistatus xmlns:a="urn:other"><a:response xmlns:a="DAV:"><a:href>/in/</a:href></a:response>)"
       R"(<a:href>/out/</a:href></a:multistatus>)",
       kHref, {"/in/"}},
      {"a default namespace taken back",
       R"(<multistatus xmlns="DAV:"><response xmlns=""><href>/none/</href></response><href>/dav/</href></multistatus>)",
       kHref, {"/dav/"}},
      {"declarations written with references, kept apart from the inner scope's",
       R"(<d:multistatus xmlns:d="DAV&#x3A;"><d:href>/a/</d:href><x:y xmlns:d="urn:&amp;other">)"
       R"(<d:href>/other/</d:href></x:y><d:href>/b/</d:href></d:multistatus>)",
       kHref, {"/a/", "/b/"}},
      {"nested elements of the name: the outermost with its own text, and empty ones",
       R"(<d:x xmlns:d="DAV:"><d:href>a<d:href>b</d:href>c</d:href><d:href/></d:x>)", kHref, {"ac", ""}},
      {"entities and character references decoded once, CDATA as written",
       R"(<d:href xmlns:d="DAV:">&amp;lt; &#x41;&#66;&quot;&apos;&#x1F600;<![CDATA[&amp;<x>]]></d:href>)", kHref,
       {"&lt; AB\"'\U0001F600&amp;<x>"}},
      {"a reference to no character XML allows, and what only looks like one",
       R"(<d:href xmlns:d="DAV:">a&#0;b&#xD800;c&#1114112;d &#; &#x; &#12a; &amp &unknown;</d:href>)", kHref,
       {"a\uFFFDb\uFFFDc\uFFFDd &#; &#x; &#12a; &amp &unknown;"}},
      {"a local name that only begins like the wanted one",
       R"(<d:hrefs xmlns:d="DAV:">x</d:hrefs>)", kHref, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(texts_of(c.xml, c.name), c.found) << c.what;
}

TEST(DavXml, ElementsInsideAnotherAndTheirAttributes) {
  const auto read = DavXml::read(
      R"(<d:multistatus xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:caldav">)"
      R"(<d:response><d:href>/one/</d:href><c:comp name="VTODO"/></d:response>)"
      R"(<d:response><d:href>/two/</d:href><c:comp c:name="VEVENT" name="VEVENT"/></d:response></d:multistatus>)");
  ASSERT_TRUE(read) << read.error();
  const auto responses = read->elements({kDavNamespace, "response"});
  ASSERT_EQ(responses.size(), 2u);
  EXPECT_EQ(read->text(*read->first(kHref, responses[1])), "/two/");
  EXPECT_EQ(read->elements(kHref, responses[0]).size(), 1u);
  const auto component = read->first({kCalDavNamespace, "comp"}, responses[0]);
  ASSERT_TRUE(component);
  EXPECT_EQ(read->attribute(*component, "name"), "VTODO");
  EXPECT_EQ(read->attribute(*component, "type"), std::nullopt);
  EXPECT_FALSE(read->first({kDavNamespace, "response"}, responses[1]));
}

// Each answer is read in time proportional to its size or refused, and never brings in
// anything from outside itself.
TEST(DavXml, HostileAnswersAreRefusedOrReadAsTheySay) {
  const std::size_t cap = 4 * 1024 * 1024 - 64;
  auto repeated = [](std::string_view piece, std::size_t bytes) {
    std::string text;
    while (text.size() + piece.size() <= bytes) text += piece;
    return text;
  };
  const std::string dav = R"(<d:multistatus xmlns:d="DAV:">)";
  std::string deep = dav;
  const std::size_t depth = (cap - 200) / 11;
  for (std::size_t i = 0; i < depth; ++i) deep += "<d:a>";
  deep += "<d:href>/deep/</d:href>";
  for (std::size_t i = 0; i < depth; ++i) deep += "</d:a>";
  deep += "</d:multistatus>";
  std::string wide = dav + repeated("<d:response><d:href>/c/</d:href></d:response>", cap - 100) + "</d:multistatus>";
  const std::size_t responses = (cap - 100) / std::string_view("<d:response><d:href>/c/</d:href></d:response>").size();

  struct Case {
    const char* what;
    std::string xml;
    std::optional<std::size_t> hrefs;  // none: refused
  };
  const Case cases[] = {
      {"closing texts before a single >", dav + "<d:href>" + repeated("</", cap) + ">", std::nullopt},
      {"opening tags that never close", dav + repeated("<d:href>", cap), std::nullopt},
      {"a tag that never ends", dav + "<d:href " + repeated("a", cap), std::nullopt},
      {"a closing tag that doesn't match", dav + "<d:href>x</d:hrefs></d:multistatus>", std::nullopt},
      {"nothing", "", std::nullopt},
      {"text alone", "not xml", std::nullopt},
      {"elements nested 380,000 deep", deep, 1},
      {"many responses up to the size limit", wide, responses},
      {"a document type nested deep", "<!DOCTYPE x [" + repeated("<![INCLUDE[", cap) + "]>" + dav + "</d:multistatus>",
       std::nullopt},
  };
  for (const Case& c : cases) {
    const auto read = DavXml::read(c.xml);
    ASSERT_EQ(static_cast<bool>(read), c.hrefs.has_value()) << c.what;
    if (read) EXPECT_EQ(read->elements(kHref).size(), *c.hrefs) << c.what;
  }
}

TEST(DavXml, EntitiesOfADocumentTypeAreNeverExpanded) {
  std::string secret;
  std::getline(std::ifstream("/etc/hostname"), secret);
  const std::string laughs = R"(<!ENTITY a "ha"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">)"
                             R"(<!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;">)";
  const std::string answer = R"(<?xml version="1.0"?><!DOCTYPE d:multistatus [)"
                             R"(<!ENTITY file SYSTEM "file:///etc/hostname">)" + laughs +
                             R"(]><d:multistatus xmlns:d="DAV:"><d:href>&file;|&c;</d:href></d:multistatus>)";
  const auto read = DavXml::read(answer);
  ASSERT_TRUE(read) << read.error();
  const std::string href = read->text(*read->first(kHref));
  EXPECT_EQ(href, "&file;|&c;");
  if (!secret.empty()) EXPECT_EQ(href.find(secret), std::string::npos);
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

}  // namespace
}  // namespace tirnel::calendar
