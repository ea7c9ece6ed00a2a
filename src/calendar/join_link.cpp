#include "calendar/join_link.h"

#include "http/url_parts.h"
#include "text/characters.h"

namespace tirnel::calendar {
namespace {

// `host` is `domain` or one of its subdomains.
bool within(std::string_view host, std::string_view domain) {
  return host == domain || (host.size() > domain.size() && host.ends_with(domain) &&
                            host[host.size() - domain.size() - 1] == '.');
}

bool is_meeting_service(std::string_view host, std::string_view path) {
  if (within(host, "zoom.us")) return path.starts_with("/j/");
  if (within(host, "teams.microsoft.com")) return path.starts_with("/l/meetup-join");
  if (host == "meet.google.com") return path.size() > 1;
  return within(host, "webex.com");
}

// Letters, digits, hyphens and dots only: a host that a browser reads as libcurl does.
bool plain_host(std::string_view host) {
  return !host.empty() && host.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-.") == std::string_view::npos;
}

bool separates_links(char32_t c) { return text::is_white_space(c) || c == '"' || c == '\'' || c == '<' || c == '>'; }

std::string_view without_trailing_punctuation(std::string_view piece) {
  const std::size_t last = piece.find_last_not_of(",.);");
  return last == std::string_view::npos ? std::string_view() : piece.substr(0, last + 1);
}

}  // namespace

std::optional<std::string> meeting_link(std::string_view url) {
  // A browser ends the host at a backslash where libcurl reads on into a login, so that
  // "https://a.example\@zoom.us/" opens a.example: neither is taken.
  if (url.find('\\') != std::string_view::npos) return std::nullopt;
  std::optional<http::UrlParts> parts = http::parse_url(url);
  if (!parts || parts->scheme != "https" || parts->login) return std::nullopt;
  const std::string host = text::ascii_lower(parts->host);
  if (!plain_host(host) || !is_meeting_service(host, parts->path)) return std::nullopt;
  return std::move(parts->url);
}

bool is_meeting_link(std::string_view url) { return meeting_link(url).has_value(); }

std::optional<std::string> find_join_link(std::string_view text) {
  std::size_t piece_start = 0;
  for (std::size_t at = 0; at <= text.size();) {
    const text::Character c = at < text.size() ? text::character_at(text, at) : text::Character{' ', 1};
    if (separates_links(c.value)) {
      const std::string_view piece = without_trailing_punctuation(text.substr(piece_start, at - piece_start));
      // Only a piece that starts with the scheme can be one: the rest of a long description
      // never reaches the URL parser.
      if (text::ascii_lower(piece.substr(0, 6)) == "https:" && is_meeting_link(piece)) return std::string(piece);
      piece_start = at + c.length;
    }
    at += c.length;
  }
  return std::nullopt;
}

}  // namespace tirnel::calendar
