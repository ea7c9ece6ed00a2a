#pragma once
// Sign-in by e-mail code or link, the account and sign-out. The token the service hands out
// is kept in the credential "session"; while one is stored the user counts as signed in.

#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "http/client.h"
#include "json/node.h"
#include "runtime/error.h"
#include "state/app_state.h"

namespace tirnel::cloud {

// Starts a sign-in for the address (trimmed); the service's login id.
boost::asio::awaitable<runtime::Result<std::string>> start_login(std::shared_ptr<const http::Client> client,
                                                                 std::string email);

// Hands the service the code the user typed, as typed.
boost::asio::awaitable<runtime::Status> submit_code(std::shared_ptr<const http::Client> client, std::string login_id,
                                                    std::string code);

// Asks whether the sign-in is complete; true once the token is stored, false while pending.
boost::asio::awaitable<runtime::Result<bool>> poll_login(std::shared_ptr<const http::Client> client,
                                                         std::string login_id);

// Reports the statistics, then fetches the account ("/me") unchanged, setting the training
// capture from its `owner` flag.
boost::asio::awaitable<runtime::Result<json::Value>> fetch_account(state::AppState& state);

// Tells the service (whatever it answers), then forgets the session and the workspace and
// turns training capture off.
boost::asio::awaitable<void> logout(std::shared_ptr<const http::Client> client);

}  // namespace tirnel::cloud
