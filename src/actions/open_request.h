#pragma once
// What a spoken request to open something names, and the web addresses of spoken websites:
// "Open up the Notion app please." names "Notion", "acme dot com" is https://acme.com.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace tirnel::actions {

// The verbs of a request to open or switch to something, in the order they are tried.
inline constexpr std::array<std::string_view, 13> open_verbs = {
    "open up", "open",     "launch", "start",      "go to",          "pull up",       "bring up",
    "show me", "show",     "find",   "switch to",  "go back to",     "switch over to"};

// The request without its end marks, a leading verb of `verbs`, leading articles and trailing
// fillers, in the user's letter case; a verb glued to a capitalised name or a domain
// ("OpenNotion") counts as spoken apart.
std::string parse_open_request(std::string_view said, std::span<const std::string_view> verbs);

// "https://" and the spoken domain with its path, in lower case without blanks; nothing when
// the words name no domain.
std::optional<std::string> website_url(std::string_view text);

// The text trimmed and without one trailing word such as " website" or " homepage", and
// whether one was there.
std::pair<std::string, bool> strip_site_words(std::string_view text);

// The text without a trailing phrase such as " in chrome" or " in a new tab", trimmed;
// nothing when it ends with none.
std::optional<std::string> strip_browser_words(std::string_view text);

// The address of a well-known web app named by the text ("gmail", "google docs", "x").
std::optional<std::string> known_site_url(std::string_view text);

// A web search that goes straight to the first result for the words.
std::string web_search_url(std::string_view text);

}  // namespace tirnel::actions
