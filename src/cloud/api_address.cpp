#include "cloud/api_address.h"

#include <curl/curl.h>

#include <memory>

#include <boost/asio/ip/address.hpp>

#include "cloud/api_base.h"
#include "cloud/sentences.h"

namespace tirnel::cloud {
namespace {

// The scheme and host of `url` as libcurl will read them, lower case; empty on failure.
std::pair<std::string, std::string> scheme_and_host(std::string_view url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK) return {};
  auto part = [&](CURLUPart which) {
    char* text = nullptr;
    if (curl_url_get(parsed.get(), which, &text, 0) != CURLUE_OK) return std::string();
    std::string copy(text);
    curl_free(text);
    return copy;
  };
  return {part(CURLUPART_SCHEME), part(CURLUPART_HOST)};
}

bool is_loopback(std::string host) {
  if (host == "localhost") return true;
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  boost::system::error_code error;
  const auto address = boost::asio::ip::make_address(host, error);
  return !error && address.is_loopback();
}

}  // namespace

bool carries_credentials_safely(std::string_view url) {
  auto [scheme, host] = scheme_and_host(url);
  return scheme == "https" || (scheme == "http" && is_loopback(host));
}

runtime::Result<std::string> credential_base() {
  std::string base = api_base();
  if (base.empty()) return runtime::fail(std::string(kUnreachable));
  if (!carries_credentials_safely(base)) return runtime::fail(std::string(kInsecureApiBase));
  return base;
}

runtime::Result<std::string> credential_url(std::string_view path) {
  auto base = credential_base();
  if (!base) return runtime::fail(base.take_error());
  return *base + std::string(path);
}

}  // namespace tirnel::cloud
