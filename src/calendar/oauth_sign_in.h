#pragma once
// Signing in to Google or Microsoft: the authorisation-code flow with PKCE through the
// user's browser and a loopback redirect, ending in a stored connection.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "calendar/oauth_provider.h"
#include "http/client.h"
#include "runtime/error.h"
#include "shell/app.h"

namespace tirnel::calendar {

// The provider's sign-in page for one sign-in, with its query in the order the providers
// document and the provider's extra parameters after it.
std::string authorization_url(const OAuthProvider& provider, std::string_view redirect_uri, std::string_view state,
                              std::string_view challenge);

// The `email` claim of an OpenID Connect ID token (its signature is not checked: the token
// comes straight from the token endpoint).
std::optional<std::string> id_token_email(std::string_view id_token);

// Runs the whole sign-in: opens the sign-in page, waits up to five minutes for the redirect,
// exchanges the code, finds the account's e-mail address, stores the connection and caches
// the first access token. Fails with a sentence for the user; nothing is stored then.
boost::asio::awaitable<runtime::Status> connect_oauth(shell::App& app, std::shared_ptr<const http::Client> client,
                                                      std::string provider);

}  // namespace tirnel::calendar
