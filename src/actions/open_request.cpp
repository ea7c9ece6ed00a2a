#include "actions/open_request.h"

#include <fmt/format.h>

#include "actions/action_texts.h"
#include "names/normalize_text.h"
#include "text/characters.h"
#include "text/lower_cased.h"
#include "text/text.h"
#include "text/url_encode.h"

namespace tirnel::actions {
namespace {

constexpr std::array<std::string_view, 3> kGluedVerbs = {"open", "launch", "goto"};
constexpr std::array<std::string_view, 4> kLeadingArticles = {"the ", "my ", "a ", "an "};
constexpr std::array<std::string_view, 3> kTrailingFillers = {" please", " for me", " app"};
constexpr std::array<std::string_view, 8> kSiteWords = {" website",  " web site",  " web page", " webpage",
                                                        " homepage", " home page", " site",     " page"};
constexpr std::array<std::string_view, 10> kBrowserPhrases = {
    " in the browser", " in my browser", " in a browser", " in chrome", " in edge",
    " in firefox",     " on the web",    " online",       " in a new tab", " in a tab"};

struct KnownSite {
  std::string_view key;
  std::string_view address;
};

constexpr std::array<KnownSite, 39> kKnownSites = {{
    {"gmail", "https://mail.google.com"},
    {"google mail", "https://mail.google.com"},
    {"google calendar", "https://calendar.google.com"},
    {"calendar", "https://calendar.google.com"},
    {"google drive", "https://drive.google.com"},
    {"drive", "https://drive.google.com"},
    {"google docs", "https://docs.google.com"},
    {"docs", "https://docs.google.com"},
    {"google sheets", "https://sheets.google.com"},
    {"sheets", "https://sheets.google.com"},
    {"google slides", "https://slides.google.com"},
    {"google maps", "https://maps.google.com"},
    {"maps", "https://maps.google.com"},
    {"google meet", "https://meet.google.com"},
    {"youtube", "https://www.youtube.com"},
    {"linkedin", "https://www.linkedin.com"},
    {"x", "https://x.com"},
    {"twitter", "https://x.com"},
    {"facebook", "https://www.facebook.com"},
    {"instagram", "https://www.instagram.com"},
    {"reddit", "https://www.reddit.com"},
    {"github", "https://github.com"},
    {"chatgpt", "https://chatgpt.com"},
    {"claude", "https://claude.ai"},
    {"gemini", "https://gemini.google.com"},
    {"perplexity", "https://www.perplexity.ai"},
    {"notion", "https://www.notion.so"},
    {"slack", "https://app.slack.com"},
    {"outlook", "https://outlook.live.com"},
    {"teams", "https://teams.microsoft.com"},
    {"figma", "https://www.figma.com"},
    {"linear", "https://linear.app"},
    {"hubspot", "https://app.hubspot.com"},
    {"salesforce", "https://login.salesforce.com"},
    {"zoominfo", "https://app.zoominfo.com"},
    {"spotify", "https://open.spotify.com"},
    {"netflix", "https://www.netflix.com"},
    {"amazon", "https://www.amazon.com"},
    {"whatsapp", "https://web.whatsapp.com"},
}};

constexpr std::string_view kSearchAddress = "https://duckduckgo.com/?q=";

bool starts_with_ascii_nocase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text::ascii_lower(text.substr(0, prefix.size())) == prefix;
}

bool starts_with_upper_letter(std::string_view text) {
  if (text.empty()) return false;
  const char32_t first = text::character_at(text, 0).value;
  return text::is_letter(first) && text::is_upper(first);
}

// "OpenNotion" spoken as one word: the verb and the name apart.
std::string split_glued_verb(std::string text) {
  if (text.find(' ') != std::string::npos) return text;
  for (std::string_view verb : kGluedVerbs) {
    if (text.size() < verb.size() + 3 || !starts_with_ascii_nocase(text, verb)) continue;
    const std::string_view rest = std::string_view(text).substr(verb.size());
    if (website_url(rest) || starts_with_upper_letter(rest)) return fmt::format("{} {}", verb, rest);
  }
  return text;
}

// "go tonotion.com": the "to" glued to a domain.
std::string split_glued_to(std::string text) {
  const text::LowerCased lowered(text);
  if (!lowered.starts_with("go ")) return text;
  const std::string rest(text::trim(lowered.without_prefix(3)));
  if (rest.find(' ') != std::string::npos) return text;
  const text::LowerCased rest_lowered(rest);
  if (!rest_lowered.starts_with("to")) return text;
  const std::string_view domain = rest_lowered.without_prefix(2);
  if (!website_url(domain)) return text;
  return fmt::format("go to {}", domain);
}

std::string without_verb(std::string text, std::span<const std::string_view> verbs) {
  const text::LowerCased lowered(text);
  for (std::string_view verb : verbs) {
    const std::string& lower = lowered.lower();
    if (lower == verb || begins_with_phrase(lower, verb)) {
      return std::string(text::trim(lowered.without_prefix(verb.size())));
    }
  }
  return text;
}

}  // namespace

std::string parse_open_request(std::string_view said, std::span<const std::string_view> verbs) {
  std::string text(without_end_marks(said));
  text = split_glued_verb(std::move(text));
  text = split_glued_to(std::move(text));
  text = without_verb(std::move(text), verbs);
  for (std::string_view article : kLeadingArticles) {
    const text::LowerCased lowered(text);
    if (lowered.starts_with(article)) text = std::string(lowered.without_prefix(article.size()));
  }
  for (std::string_view filler : kTrailingFillers) {
    const text::LowerCased lowered(text);
    if (lowered.ends_with(filler)) text = std::string(lowered.without_suffix(filler.size()));
  }
  return std::string(text::trim(text));
}

std::optional<std::string> website_url(std::string_view text) {
  std::string address = text::replace_all(text::to_lower(text::trim(text)), " dot ", ".");
  std::erase(address, ' ');
  for (std::string_view scheme : {std::string_view("https://"), std::string_view("http://")}) {
    while (address.starts_with(scheme)) address.erase(0, scheme.size());
  }
  const std::string_view host = std::string_view(address).substr(0, address.find('/'));
  const std::size_t last_point = host.rfind('.');
  if (last_point == std::string_view::npos) return std::nullopt;
  const std::string_view ending = host.substr(last_point + 1);
  if (ending.size() < 2 || ending.size() > 6) return std::nullopt;
  for (char c : ending) {
    if (!text::is_ascii_letter(static_cast<unsigned char>(c))) return std::nullopt;
  }
  for (char c : host) {
    if (!text::is_ascii_alphanumeric(static_cast<unsigned char>(c)) && c != '-' && c != '.') return std::nullopt;
  }
  return "https://" + address;
}

std::pair<std::string, bool> strip_site_words(std::string_view text) {
  const text::LowerCased lowered(text::trim(text));
  for (std::string_view word : kSiteWords) {
    if (lowered.ends_with(word)) return {std::string(text::trim(lowered.without_suffix(word.size()))), true};
  }
  return {lowered.original(), false};
}

std::optional<std::string> strip_browser_words(std::string_view text) {
  const text::LowerCased lowered(text);
  for (std::string_view phrase : kBrowserPhrases) {
    if (lowered.ends_with(phrase)) return std::string(text::trim(lowered.without_suffix(phrase.size())));
  }
  return std::nullopt;
}

std::optional<std::string> known_site_url(std::string_view text) {
  const std::string key = names::normalize_text(text);
  for (const KnownSite& site : kKnownSites) {
    if (site.key == key) return std::string(site.address);
  }
  return std::nullopt;
}

std::string web_search_url(std::string_view text) {
  return fmt::format("{}{}", kSearchAddress, text::url_encode(fmt::format("\\{}", text)));
}

}  // namespace tirnel::actions
