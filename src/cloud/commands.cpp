#include "cloud/commands.h"

#include "cloud/account.h"
#include "cloud/sender.h"
#include "cloud/workspaces.h"
#include "state/app_state.h"

namespace tirnel::cloud {
namespace {

using namespace commands;
using state::AppState;

boost::asio::awaitable<Answer> cloud_start_login(CommandCall call) {
  auto login_id = co_await start_login(call.state<AppState>().http, call.get<std::string>("email"));
  if (!login_id) co_return runtime::fail(login_id.take_error());
  co_return json::OrderedValue(std::move(*login_id));
}

boost::asio::awaitable<Answer> cloud_submit_code(CommandCall call) {
  co_return no_result(co_await submit_code(call.state<AppState>().http, call.get<std::string>("loginId"),
                                           call.get<std::string>("code")));
}

boost::asio::awaitable<Answer> cloud_poll_login(CommandCall call) {
  auto stored = co_await poll_login(call.state<AppState>().http, call.get<std::string>("loginId"));
  if (!stored) co_return runtime::fail(stored.take_error());
  co_return *stored ? json::OrderedValue::object() : json::OrderedValue(nullptr);
}

boost::asio::awaitable<Answer> cloud_account(CommandCall call) {
  auto account = co_await fetch_account(call.state<AppState>());
  if (!account) co_return runtime::fail(account.take_error());
  co_return json::OrderedValue(std::move(*account));
}

boost::asio::awaitable<Answer> cloud_logout(CommandCall call) {
  co_await logout(call.state<AppState>().http);
  co_return no_result();
}

boost::asio::awaitable<Answer> workspace_select(CommandCall call) {
  co_return no_result(co_await select_workspace(call.state<AppState>(), call.get<std::uint64_t>("id")));
}

boost::asio::awaitable<Answer> workspace_request(CommandCall call) {
  auto answer = co_await send_workspace_request(call.state<AppState>().http, call.get<std::string>("path"),
                                                call.get<std::string>("method"), call.optional<json::Value>("body"));
  if (!answer) co_return runtime::fail(answer.take_error());
  co_return json::OrderedValue(std::move(*answer));
}

}  // namespace

void register_cloud_commands(CommandTable& table) {
  table.add_async("cloud_account", main_window, inject_state, {}, cloud_account);
  table.add_async("cloud_logout", main_window, inject_state, {}, cloud_logout);
  table.add_async("cloud_poll_login", main_window, inject_state, {arg::string("loginId")}, cloud_poll_login);
  table.add_async("cloud_start_login", main_window, inject_state, {arg::string("email")}, cloud_start_login);
  table.add_async("cloud_submit_code", main_window, inject_state, {arg::string("loginId"), arg::string("code")},
                  cloud_submit_code);
  table.add_async("workspace_request", main_window, inject_state,
                  {arg::string("path"), arg::string("method"), arg::optional(arg::any("body"))}, workspace_request);
  table.add_async("workspace_select", main_window, inject_state, {arg::integer("id")}, workspace_select);
}

}  // namespace tirnel::cloud
