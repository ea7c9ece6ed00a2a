#pragma once
// The requests to an OAuth provider's token endpoint: the code exchange of a sign-in, and
// the refresh that gives every call to a calendar a current access token.

#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "calendar/form_encoding.h"
#include "calendar/oauth_provider.h"
#include "http/client.h"
#include "json/node.h"
#include "runtime/error.h"

namespace tirnel::calendar {

inline constexpr std::string_view kCalendarUnreachable = "Couldn't reach the calendar service.";
inline constexpr std::string_view kSignInExpired = "The calendar sign-in expired. Connect it again.";

// POSTs the client id (and secret, when the provider has one) and `fields` as a form to the
// token endpoint; the answer's JSON (null when it is not JSON) for a 2xx answer. A refusal
// is logged with the provider's `error`; the tokens sent or received never are.
boost::asio::awaitable<runtime::Result<json::Value>> token_request(OAuthProvider provider, FormFields fields,
                                                                   std::shared_ptr<const http::Client> client);

// A current access token for "google" or "microsoft": the cached one while it is valid,
// else a new one from the stored refresh token, which is stored again when the provider
// rotated it. Besides the token request's sentences, "unavailable" (no sign-in in this
// build) and "not connected" (no usable stored record), for the callers to replace.
boost::asio::awaitable<runtime::Result<std::string>> access_token(std::shared_ptr<const http::Client> client,
                                                                  std::string provider);

}  // namespace tirnel::calendar
