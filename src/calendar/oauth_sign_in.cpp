/*
 * Signs a user in to an OAuth calendar provider with one coroutine, connect_oauth, which the other
 * functions here serve. It binds the loopback listener first, because the redirect address has to
 * name its port, and then makes the verifier and the state, opens the sign-in page, waits for the
 * redirect and trades the code for tokens. Only the verifier's challenge goes through the browser;
 * the verifier itself is sent with the code. A failed step ends the coroutine with its error, and
 * saving comes after the last lookup, so an earlier failure stores nothing.
 */
#include "calendar/oauth_sign_in.h"

#include <fmt/format.h>

#include "calendar/build_settings.h"
#include "calendar/connections.h"
#include "calendar/form_encoding.h"
#include "calendar/oauth_loopback.h"
#include "calendar/send_blocking.h"
#include "calendar/sign_in_codes.h"
#include "calendar/token_request.h"
#include "cloud/api_address.h"
#include "runtime/log.h"
#include "runtime/run_blocking.h"

namespace tirnel::calendar {
namespace {

// The member `name` when it is a string.
std::optional<std::string> string_member(const json::Value& value, const char* name) {
  // A body that didn't parse arrives here as a discarded value, which is no object, so callers can
  // pass an unchecked parse result.
  if (!value.is_object()) return std::nullopt;
  auto found = value.find(name);
  if (found == value.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// The address of the signed-in Microsoft account: Graph's `mail`, else its user principal name.
boost::asio::awaitable<runtime::Result<std::string>> graph_email(std::shared_ptr<const http::Client> client,
                                                                 std::string access_token) {
  const std::string url = graph_base() + "/v1.0/me";
  // The access token travels in a header, so the address is checked before a request exists.
  if (!cloud::carries_credentials_safely(url)) {
    co_return runtime::fail(fmt::format("The address {} is neither https nor on this PC.", url));
  }
  http::Request request;
  request.url = url;
  request.headers = {{"Authorization", "Bearer " + access_token}};
  auto sent = co_await send_blocking(std::move(client), std::move(request));
  if (!sent) co_return runtime::fail(sent.take_error());
  const json::Value me = json::Value::parse(sent->body, nullptr, false);
  if (auto mail = string_member(me, "mail")) co_return std::move(*mail);
  // An answer with neither member, whatever its status, gives a blank address rather than an
  // error, and the sign-in goes on.
  co_return string_member(me, "userPrincipalName").value_or("");
}

// Not a coroutine: see send_blocking.
boost::asio::awaitable<runtime::Result<std::string>> wait_for_redirect(boost::asio::ip::tcp::acceptor listener,
                                                                       std::string state) {
  // An acceptor can be moved but not copied; behind a shared pointer it leaves the lambda
  // copyable, and lets a lambda that isn't mutable still move the acceptor out. That move means
  // the lambda can run only once.
  return runtime::run_blocking([listener = std::make_shared<boost::asio::ip::tcp::acceptor>(std::move(listener)),
                                state = std::move(state)] { return run_oauth_loopback(std::move(*listener), state); });
}

}  // namespace

std::string authorization_url(const OAuthProvider& provider, std::string_view redirect_uri, std::string_view state,
                              std::string_view challenge) {
  // Nothing is put between the encoded query and extra_params, so non-empty parameters must bring
  // their own leading "&" and be encoded already. The "?" likewise expects an auth_url without a
  // query.
  return provider.auth_url + "?" +
         form_encode({{"client_id", provider.client_id},
                      {"response_type", "code"},
                      {"redirect_uri", std::string(redirect_uri)},
                      {"scope", provider.scope},
                      {"state", std::string(state)},
                      {"code_challenge", std::string(challenge)},
                      {"code_challenge_method", "S256"}}) +
         provider.extra_params;
}

std::optional<std::string> id_token_email(std::string_view id_token) {
  const std::size_t first_dot = id_token.find('.');
  if (first_dot == std::string_view::npos) return std::nullopt;
  std::string_view payload = id_token.substr(first_dot + 1);
  // The claims are the middle part: "aa.bb.cc" leaves "bb.cc" after the first dot and "bb" here.
  // Without a second dot the search gives npos and the rest is kept whole.
  payload = payload.substr(0, payload.find('.'));
  const std::optional<std::string> bytes = base64url_decode(payload);
  if (!bytes) return std::nullopt;
  const json::Value claims = json::Value::parse(*bytes, nullptr, false);
  return string_member(claims, "email");
}

boost::asio::awaitable<runtime::Status> connect_oauth(shell::App& app, std::shared_ptr<const http::Client> client,
                                                      std::string provider_name) {
  std::optional<OAuthProvider> provider = oauth_provider(provider_name);
  if (!provider) co_return runtime::fail(std::string(kCalendarNotBuiltIn));
  auto listener = bind_loopback_listener();
  if (!listener) co_return runtime::fail(listener.take_error());
  boost::system::error_code port_error;
  const auto bound = listener->local_endpoint(port_error);
  if (port_error) co_return runtime::fail(port_error.message());
  // 48 bytes become 64 characters of base64url, within the 43 to 128 that PKCE allows a verifier;
  // the 16 bytes of the state become 22.
  auto verifier = random_bytes(48);
  if (!verifier) co_return runtime::fail(verifier.take_error());
  auto state = random_bytes(16);
  if (!state) co_return runtime::fail(state.take_error());
  // The exchange below must repeat this address exactly as the sign-in page got it, so both use
  // this one string.
  const std::string redirect_uri = fmt::format("http://{}:{}", provider->redirect_host, bound.port());

  if (auto opened = app.open(authorization_url(*provider, redirect_uri, *state, pkce_challenge(*verifier))); !opened) {
    co_return runtime::fail(opened.take_error());
  }
  // The listener is given away here, after the port was read from it; the state goes along for the
  // redirect to be matched with this sign-in.
  auto code = co_await wait_for_redirect(std::move(*listener), *state);
  if (!code) co_return runtime::fail(code.take_error());

  FormFields exchange{
      {"grant_type", "authorization_code"}, {"code", *code}, {"redirect_uri", redirect_uri}, {"code_verifier", *verifier}};
  // The client is copied, not moved, since graph_email may need it afterwards.
  auto answer = co_await token_request(*provider, std::move(exchange), client);
  if (!answer) co_return runtime::fail(answer.take_error());
  const std::optional<std::string> refresh_token = string_member(*answer, "refresh_token");
  // Without a refresh token no later access token could be fetched, so an answer lacking one ends
  // the sign-in before anything is saved.
  if (!refresh_token) co_return runtime::fail(std::string("The calendar didn't allow offline access. Try again."));
  const std::string access = string_member(*answer, "access_token").value_or("");

  std::string email;
  // Google's address comes out of the ID token in the same answer, at no further request, and
  // stays blank when it can't be read. The other provider costs a call to Graph, whose failure
  // ends the sign-in.
  if (provider->name == "google") {
    if (auto id_token = string_member(*answer, "id_token")) email = id_token_email(*id_token).value_or("");
  } else {
    auto found = co_await graph_email(client, access);
    if (!found) co_return runtime::fail(found.take_error());
    email = std::move(*found);
  }
  const json::Value connection{{"email", email}, {"refresh_token", *refresh_token}, {"write", true}};
  // Saving comes before caching, so a failed save leaves no access token cached for a connection
  // that isn't stored.
  if (auto saved = save_connection(provider->name, connection); !saved) co_return saved;
  cache_access_token(provider->name, access, token_lifetime(*answer));
  runtime::log(fmt::format("calendar: {} connected", provider->name));
  co_return runtime::Status{};
}

}  // namespace tirnel::calendar
