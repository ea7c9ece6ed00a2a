#include "task/commands.h"

#include "task/task_flags.h"

namespace tirnel::task {
namespace {

commands::Answer confirm(commands::CommandCall&) {
  task_confirm();
  return commands::no_result();
}

commands::Answer stop(commands::CommandCall&) {
  task_stop();
  return commands::no_result();
}

}  // namespace

void register_task_commands(commands::CommandTable& table) {
  table.add_sync("task_confirm", commands::pill_window, commands::inject_none, {}, confirm);
  table.add_sync("task_stop", commands::pill_window, commands::inject_none, {}, stop);
}

}  // namespace tirnel::task
