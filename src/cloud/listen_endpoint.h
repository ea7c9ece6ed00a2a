#pragma once
// Where the streaming dictation socket connects and what its upgrade request carries.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/error.h"

namespace tirnel::cloud {

struct ListenTarget {
  bool secure = false;    // wss: TLS under the websocket
  std::string host;       // a name or an address, without brackets
  std::string port;       // the URL's port, else 443 or 80
  std::string authority;  // the Host header: the URL's host and port as written
  std::string target;     // the path of the base followed by "/v1/listen"
};

using Header = std::pair<std::string, std::string>;

// The socket's address from the API base: its first "http" becomes "ws" and "/v1/listen"
// follows. The session token rides on it, so a base that could carry credentials in the
// clear (carries_credentials_safely) is refused with kInsecureApiBase.
runtime::Result<ListenTarget> listen_target(std::string_view api_base);

// The headers added to the upgrade: the bearer token, and the workspace when it is not 0.
runtime::Result<std::vector<Header>> listen_headers(std::string_view session_token, std::uint64_t workspace);

}  // namespace tirnel::cloud
