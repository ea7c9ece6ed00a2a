#include "actions/commands.h"

#include "actions/reminders.h"

namespace tirnel::actions {
namespace {

commands::Answer reminder_remove(commands::CommandCall& call) {
  return commands::no_result(remove_reminder(call.app(), call.get<std::uint64_t>("id")));
}

}  // namespace

void register_actions_commands(commands::CommandTable& table) {
  table.add_sync("reminder_remove", commands::pill_window, commands::inject_app, {commands::arg::integer("id")},
                 reminder_remove);
}

}  // namespace tirnel::actions
