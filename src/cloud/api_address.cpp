#include "cloud/api_address.h"

#include <optional>

#include <boost/asio/ip/address.hpp>

#include "cloud/api_base.h"
#include "cloud/sentences.h"
#include "http/url_parts.h"
#include "runtime/log.h"

namespace tirnel::cloud {
namespace {

bool is_loopback(std::string host) {
  if (host == "localhost") return true;
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  boost::system::error_code error;
  const auto address = boost::asio::ip::make_address(host, error);
  return !error && address.is_loopback();
}

}  // namespace

bool carries_credentials_safely(std::string_view url) {
  // The scheme is judged as written, in lower case: the streaming socket's address is made
  // from the same text and knows no other spelling. A login in the address would go out as
  // libcurl's own credentials.
  const bool secure = url.starts_with("https://");
  if (!secure && !url.starts_with("http://")) return false;
  const std::optional<http::UrlParts> parts = http::parse_url(url);
  return parts && !parts->login && (secure || is_loopback(parts->host));
}

runtime::Result<std::string> credential_base() {
  std::string base = api_base();
  if (base.empty()) {
    runtime::log("cloud: no service address: none was built in and TIRNEL_API_BASE is not set");
    return runtime::fail(std::string(kNoServiceAddress));
  }
  if (!carries_credentials_safely(base)) return runtime::fail(std::string(kInsecureApiBase));
  return base;
}

runtime::Result<std::string> credential_url(std::string_view path) {
  auto base = credential_base();
  if (!base) return runtime::fail(base.take_error());
  return *base + std::string(path);
}

}  // namespace tirnel::cloud
