#include "cloud/commands.h"

#include "commands/not_available.h"

namespace tirnel::cloud {

void register_cloud_commands(commands::CommandTable& table) {
  using namespace commands;
  table.add_async("cloud_account", main_window, inject_state, {}, not_available_async);
  table.add_async("cloud_logout", main_window, inject_state, {}, not_available_async);
  table.add_async("cloud_poll_login", main_window, inject_state, {arg::string("loginId")}, not_available_async);
  table.add_async("cloud_start_login", main_window, inject_state, {arg::string("email")}, not_available_async);
  table.add_async("cloud_submit_code", main_window, inject_state, {arg::string("loginId"), arg::string("code")},
                  not_available_async);
  table.add_async("workspace_request", main_window, inject_state,
                  {arg::string("path"), arg::string("method"), arg::optional(arg::any("body"))}, not_available_async);
  table.add_async("workspace_select", main_window, inject_state, {arg::integer("id")}, not_available_async);
}

}  // namespace tirnel::cloud
