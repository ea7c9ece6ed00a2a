#pragma once
// Where a cloud call that carries a credential may go.

#include <string>
#include <string_view>

#include "runtime/error.h"

namespace tirnel::cloud {

// True for an https URL, and for a plain http URL to this PC (localhost, 127.0.0.0/8,
// ::1), where nothing travels over a network; the scheme in lower case and no user name
// or password in the address. The one check of every call and of the streaming socket.
bool carries_credentials_safely(std::string_view url);

// The configured API base; refused with kNoServiceAddress (and a log line) when there is
// none, and with kInsecureApiBase when it could carry a credential in the clear.
runtime::Result<std::string> credential_base();

// The checked API base followed directly by `path`.
runtime::Result<std::string> credential_url(std::string_view path);

}  // namespace tirnel::cloud
