/*
 * Fetches tokens from a provider's token endpoint and keeps callers supplied with a current access
 * token. access_token tries the cache, then the stored connection, whose refresh token it sends
 * through token_request; the new access token goes back into the cache. A sign-in calls
 * token_request directly with the fields of its code exchange. Callers get fixed sentences for a
 * failed request, while the status and the provider's error go to the log.
 */
#include "calendar/token_request.h"


#include <boost/beast/http/status.hpp>
#include <fmt/format.h>

#include "calendar/connections.h"
#include "calendar/send_blocking.h"
#include "cloud/api_address.h"
#include "runtime/log.h"

namespace tirnel::calendar {
namespace {

namespace beast_http = boost::beast::http;

// "400 Bad Request"; a number without a standard phrase keeps the number alone.
std::string status_text(long status) {
  const auto code = beast_http::int_to_status(static_cast<unsigned>(status));
  if (code == beast_http::status::unknown) return fmt::format("{} <unknown status code>", status);
  return fmt::format("{} {}", status, std::string_view(beast_http::obsolete_reason(code)));
}

}  // namespace

boost::asio::awaitable<runtime::Result<json::Value>> token_request(OAuthProvider provider, FormFields fields,
                                                                   std::shared_ptr<const http::Client> client) {
  // The form carries a code or a refresh token: never over a network in the clear.
  if (!cloud::carries_credentials_safely(provider.token_url)) {
    runtime::log(fmt::format("calendar: {} token address is neither https nor this PC; nothing sent", provider.name));
    co_return runtime::fail(std::string(kCalendarUnreachable));
  }
  // The client's own fields come first and the caller's follow; a provider without a secret sends
  // no client_secret field at all.
  FormFields form{{"client_id", provider.client_id}};
  if (provider.client_secret) form.emplace_back("client_secret", *provider.client_secret);
  for (auto& field : fields) form.push_back(std::move(field));
  http::Request request;
  request.method = "POST";
  request.url = provider.token_url;
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  request.body = form_encode(form);
  auto sent = co_await send_blocking(std::move(client), std::move(request));
  if (!sent) co_return runtime::fail(std::string(kCalendarUnreachable));
  json::Value answer = json::Value::parse(sent->body, nullptr, false);
  // A discarded value is turned into a plain null, so a 2xx answer that isn't JSON still counts as
  // success here. Callers therefore have to check for an object before they read members.
  if (answer.is_discarded()) answer = nullptr;
  if (sent->status < 200 || sent->status > 299) {
    // Only this member is taken for the log, since the rest of the body could hold tokens.
    const json::Value error = answer.is_object() && answer.contains("error") ? answer["error"] : json::Value(nullptr);
    runtime::log(fmt::format("calendar: token request failed ({}): {}", status_text(sent->status), error.dump()));
    co_return runtime::fail(std::string(kSignInExpired));
  }
  co_return answer;
}

boost::asio::awaitable<runtime::Result<std::string>> access_token(std::shared_ptr<const http::Client> client,
                                                                  std::string provider) {
  // A cached token ends the call before the settings or the stored connection are read.
  if (std::optional<std::string> cached = cached_access_token(provider)) co_return std::move(*cached);
  std::optional<OAuthProvider> settings = oauth_provider(provider);
  if (!settings) co_return runtime::fail(std::string("unavailable"));
  std::optional<json::Value> connection = load_connection(provider);
  if (!connection || !connection->is_object() || !connection->contains("refresh_token") ||
      !(*connection)["refresh_token"].is_string()) {
    co_return runtime::fail(std::string("not connected"));
  }
  // This copy is what the answer's refresh token is compared with below, before the stored record
  // is changed.
  const std::string refresh_token = (*connection)["refresh_token"].get<std::string>();
  FormFields refresh{{"grant_type", "refresh_token"}, {"refresh_token", refresh_token}};
  auto answer = co_await token_request(std::move(*settings), std::move(refresh), std::move(client));
  if (!answer) co_return runtime::fail(answer.take_error());
  const json::Value& tokens = *answer;
  if (!tokens.is_object() || !tokens.contains("access_token") || !tokens["access_token"].is_string()) {
    co_return runtime::fail(std::string(kSignInExpired));
  }
  // The answer may leave the refresh token out or repeat the old one; the connection is rewritten
  // only for a different one. Changing the loaded record in place keeps its other members, such as
  // the e-mail address.
  if (tokens.contains("refresh_token") && tokens["refresh_token"].is_string() &&
      tokens["refresh_token"].get<std::string>() != refresh_token) {
    (*connection)["refresh_token"] = tokens["refresh_token"];
    // The old refresh token still works until the provider retires it; the next refresh
    // tries again.
    (void)save_connection(provider, *connection);
  }
  std::string token = tokens["access_token"].get<std::string>();
  // The lifetime is read from the same answer as the token, so a cached token is kept with its own
  // expiry.
  cache_access_token(provider, token, token_lifetime(tokens));
  co_return token;
}

}  // namespace tirnel::calendar
