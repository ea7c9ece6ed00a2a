#include "task/commands.h"

#include "commands/not_available.h"

namespace tirnel::task {

void register_task_commands(commands::CommandTable& table) {
  table.add_sync("task_confirm", commands::pill_window, commands::inject_none, {}, commands::not_available);
  table.add_sync("task_stop", commands::pill_window, commands::inject_none, {}, commands::not_available);
}

}  // namespace tirnel::task
