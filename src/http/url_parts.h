#pragma once
// An address as libcurl reads it, for the checks made before anything is sent to it.

#include <optional>
#include <string>
#include <string_view>

namespace tirnel::http {

struct UrlParts {
  std::string scheme;  // lower case
  std::string host;    // an IPv6 address in brackets
  std::string port;    // as written, else the scheme's own
  bool login = false;  // a user name or a password stands in the authority
  std::string path;    // "/" when the address names none
  std::string url;     // the whole address rebuilt from these parts
};

// None when libcurl cannot read `url`.
std::optional<UrlParts> parse_url(std::string_view url);

}  // namespace tirnel::http
