#include "http/url_parts.h"

#include <curl/curl.h>

#include <memory>

namespace tirnel::http {

std::optional<UrlParts> parse_url(std::string_view url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK)
    return std::nullopt;
  // The part's text, or none with the code libcurl gave.
  auto part = [&](CURLUPart which, CURLUcode& code, unsigned flags = 0) {
    char* text = nullptr;
    code = curl_url_get(parsed.get(), which, &text, flags);
    std::string copy = text != nullptr ? text : "";
    curl_free(text);
    return copy;
  };
  CURLUcode scheme_code, host_code, user_code, password_code;
  UrlParts parts{part(CURLUPART_SCHEME, scheme_code), part(CURLUPART_HOST, host_code)};
  part(CURLUPART_USER, user_code);
  part(CURLUPART_PASSWORD, password_code);
  if (scheme_code != CURLUE_OK || host_code != CURLUE_OK) return std::nullopt;
  parts.login = user_code != CURLUE_NO_USER || password_code != CURLUE_NO_PASSWORD;
  CURLUcode path_code, port_code, url_code;
  parts.path = part(CURLUPART_PATH, path_code);
  parts.port = part(CURLUPART_PORT, port_code, CURLU_DEFAULT_PORT);
  parts.url = part(CURLUPART_URL, url_code);
  return parts;
}

}  // namespace tirnel::http
