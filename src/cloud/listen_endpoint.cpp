#include "cloud/listen_endpoint.h"

#include <fmt/format.h>

#include "cloud/api_address.h"
#include "cloud/sentences.h"

namespace tirnel::cloud {
namespace {

constexpr std::string_view kListenPath = "/v1/listen";

bool is_header_value(std::string_view value) {
  for (const unsigned char c : value) {
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  }
  return true;
}

}  // namespace

runtime::Result<ListenTarget> listen_target(std::string_view api_base) {
  std::string url(api_base);
  if (const auto http = url.find("http"); http != std::string::npos) url.replace(http, 4, "ws");
  url += kListenPath;

  ListenTarget target;
  std::string_view rest = url;
  if (rest.starts_with("wss://")) {
    target.secure = true;
    rest.remove_prefix(6);
  } else if (rest.starts_with("ws://")) {
    rest.remove_prefix(5);
  } else {
    return runtime::fail(fmt::format("The API base {} is not a web address", api_base));
  }
  const auto path = rest.find('/');  // there is one: the listen path
  const std::string_view authority = rest.substr(0, path);
  target.authority = std::string(authority);
  target.target = std::string(rest.substr(path));

  std::string_view host = authority;
  std::string_view port;
  if (host.starts_with('[')) {
    const auto close = host.find(']');
    if (close == std::string_view::npos)
      return runtime::fail(fmt::format("The API base {} has no valid host", api_base));
    port = host.substr(close + 1);
    host = host.substr(1, close - 1);
  } else if (const auto colon = host.find(':'); colon != std::string_view::npos) {
    port = host.substr(colon);
    host = host.substr(0, colon);
  }
  if (!port.empty()) {
    if (!port.starts_with(':') || port.size() == 1 ||
        port.substr(1).find_first_not_of("0123456789") != std::string_view::npos)
      return runtime::fail(fmt::format("The API base {} has no valid port", api_base));
    port.remove_prefix(1);
  }
  if (host.empty() || host.find_first_of("@?# ") != std::string_view::npos)
    return runtime::fail(fmt::format("The API base {} has no valid host", api_base));
  target.host = std::string(host);
  target.port = port.empty() ? (target.secure ? "443" : "80") : std::string(port);
  if (!carries_credentials_safely(api_base)) return runtime::fail(std::string(kInsecureApiBase));
  return target;
}

runtime::Result<std::vector<Header>> listen_headers(std::string_view session_token, std::uint64_t workspace) {
  if (!is_header_value(session_token)) return runtime::fail("The stored session is not a valid header value");
  std::vector<Header> headers{{"Authorization", fmt::format("Bearer {}", session_token)}};
  if (workspace != 0) headers.emplace_back("X-Workspace-Id", std::to_string(workspace));
  return headers;
}

}  // namespace tirnel::cloud
