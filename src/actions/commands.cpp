#include "actions/commands.h"

#include "commands/not_available.h"

namespace tirnel::actions {

void register_actions_commands(commands::CommandTable& table) {
  table.add_sync("reminder_remove", commands::pill_window, commands::inject_app, {commands::arg::integer("id")}, commands::not_available);
}

}  // namespace tirnel::actions
