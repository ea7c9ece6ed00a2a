#include "cloud/account.h"

#include "capture/capture_switch.h"
#include "cloud/answer_members.h"
#include "cloud/device_id.h"
#include "cloud/selected_workspace.h"
#include "cloud/sender.h"
#include "cloud/sentences.h"
#include "cloud/stats_report.h"
#include "settings/credentials.h"
#include "text/text.h"

namespace tirnel::cloud {

using runtime::Result;

boost::asio::awaitable<Result<std::string>> start_login(std::shared_ptr<const http::Client> client, std::string email) {
  json::Value body{{"email", std::string(text::trim(email))}, {"deviceId", device_id()}};
  auto sent = co_await send_request(std::move(client), "POST", "/auth/start", std::move(body));
  if (!sent) co_return runtime::fail(sent.error().message());
  if (auto login_id = string_member(sent->value, "loginId")) co_return std::move(*login_id);
  co_return runtime::fail(std::string(kUnexpectedResponse));
}

boost::asio::awaitable<runtime::Status> submit_code(std::shared_ptr<const http::Client> client, std::string login_id,
                                                    std::string code) {
  json::Value body{{"loginId", std::move(login_id)}, {"code", std::move(code)}};
  auto sent = co_await send_request(std::move(client), "POST", "/auth/code", std::move(body));
  if (!sent) co_return runtime::fail(sent.error().message());
  co_return runtime::Status{};
}

boost::asio::awaitable<Result<bool>> poll_login(std::shared_ptr<const http::Client> client, std::string login_id) {
  json::Value body{{"loginId", std::move(login_id)}};
  auto sent = co_await send_request(std::move(client), "POST", "/auth/poll", std::move(body));
  if (!sent) co_return runtime::fail(sent.error().message());
  if (sent->status == 202) co_return false;
  auto token = string_member(sent->value, "token");
  if (!token) co_return runtime::fail(std::string(kUnexpectedResponse));
  if (runtime::Status stored = settings::store_credential("session", *token); !stored) {
    co_return runtime::fail(stored.take_error());
  }
  co_return true;
}

boost::asio::awaitable<Result<json::Value>> fetch_account(state::AppState& state) {
  co_await report_stats(state);
  auto sent = co_await send_request(state.http, "GET", "/me", std::nullopt);
  if (!sent) co_return runtime::fail(sent.error().message());
  const json::Value* owner = member(sent->value, "owner");
  capture::log_capture_state(owner != nullptr && *owner == json::Value(true));
  co_return std::move(sent->value);
}

boost::asio::awaitable<void> logout(std::shared_ptr<const http::Client> client) {
  (void)co_await send_request(std::move(client), "POST", "/auth/logout", std::nullopt);
  (void)settings::store_credential("session", "");
  (void)settings::store_credential("workspace", "");
  selected_workspace().store(0);
  capture::log_capture_state(false);
}

}  // namespace tirnel::cloud
