// Spoken requests reduced to their target, and spoken websites turned into addresses.

#include "actions/open_request.h"

#include <gtest/gtest.h>

namespace tirnel::actions {
namespace {

TEST(ParseOpenRequest, WithTheOpenVerbs) {
  const std::pair<std::string, std::string> cases[] = {
      {"Open up the Notion app please.", "Notion"},
      {"the my documents", "documents"},
      {"an app", "app"},
      {"open", ""},
      {"opening hours", "opening hours"},
      {"OpenNotion", "Notion"},
      {"opennotion", "opennotion"},
      {"openacme.com", "acme.com"},
      {"open acme.com", "acme.com"},
      {"Hello!?", "Hello"},
      {"hello ?", "hello"},
      {"go toacme.com", "acme.com"},
      {"Switch over to Slack", "Slack"},
      {"show me my downloads", "downloads"},
      {"Launch \u212Aelvin App", "\u212Aelvin"},  // the filler is cut at the characters as written
      {"LAUNCH \u0130zmir for me", "\u0130zmir"},
  };
  for (const auto& [said, target] : cases) EXPECT_EQ(parse_open_request(said, open_verbs), target) << said;
}

TEST(ParseOpenRequest, AnEmptyVerbListLeavesVerbsInPlace) {
  EXPECT_EQ(parse_open_request("open notion", {}), "open notion");
  EXPECT_EQ(parse_open_request("OpenNotion", {}), "open Notion");
  EXPECT_EQ(parse_open_request("my Slack app", {}), "Slack");
}

TEST(WebsiteUrl, SpokenDomains) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"Acme Dot COM", "https://acme.com"},
      {" news dot bbc dot co dot uk/sport ", "https://news.bbc.co.uk/sport"},
      {"http://acme.com/a", "https://acme.com/a"},
      {"https://https://acme.com", "https://acme.com"},
      {"acme dot c", std::nullopt},
      {"acme dot abcdefg", std::nullopt},
      {"acme dot c0m", std::nullopt},
      {"ac_me dot com", std::nullopt},
      {"notion", std::nullopt},
      {"caf\u00e9.com", std::nullopt},
  };
  for (const auto& [text, address] : cases) EXPECT_EQ(website_url(text), address) << text;
}

TEST(StripWords, SiteWordsAndBrowserPhrases) {
  using Stripped = std::pair<std::string, bool>;
  EXPECT_EQ(strip_site_words("youtube web site"), (Stripped{"youtube", true}));
  EXPECT_EQ(strip_site_words(" youtube homepage "), (Stripped{"youtube", true}));
  EXPECT_EQ(strip_site_words("youtube"), (Stripped{"youtube", false}));
  EXPECT_EQ(strip_site_words("website"), (Stripped{"website", false}));
  EXPECT_EQ(strip_site_words("Acme WEBSITE"), (Stripped{"Acme", true}));

  EXPECT_EQ(strip_browser_words("news in a new tab"), "news");
  EXPECT_EQ(strip_browser_words("news in a tab"), "news");
  EXPECT_EQ(strip_browser_words("YouTube In Chrome"), "YouTube");
  EXPECT_EQ(strip_browser_words("chrome"), std::nullopt);
  EXPECT_EQ(strip_browser_words("news in chrome "), std::nullopt);  // not trimmed before the check
}

TEST(KnownSites, MatchTheNormalisedKey) {
  EXPECT_EQ(known_site_url("Google Mail"), known_site_url("gmail"));
  EXPECT_EQ(known_site_url("google-mail"), known_site_url("gmail"));
  EXPECT_EQ(known_site_url("Twitter"), known_site_url("x"));
  EXPECT_TRUE(known_site_url("YouTube"));
  EXPECT_EQ(known_site_url("gmail website"), std::nullopt);
  EXPECT_EQ(known_site_url("acme"), std::nullopt);
}

TEST(WebSearchUrl, GoesToTheFirstResult) {
  EXPECT_EQ(web_search_url("acme"), "https://duckduckgo.com/?q=%5Cacme");
  EXPECT_EQ(web_search_url("a b&c"), "https://duckduckgo.com/?q=%5Ca%20b%26c");
}

}  // namespace
}  // namespace tirnel::actions
