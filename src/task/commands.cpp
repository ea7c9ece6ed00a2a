#include "task/commands.h"

#include "state/screen_task_state.h"

namespace tirnel::task {
namespace {

commands::Answer confirm(commands::CommandCall&) {
  (void)state::confirm_screen_step();
  return commands::no_result();
}

commands::Answer stop(commands::CommandCall&) {
  state::stop_screen_task();
  return commands::no_result();
}

}  // namespace

void register_task_commands(commands::CommandTable& table) {
  table.add_sync("task_confirm", commands::pill_window, commands::inject_none, {}, confirm);
  table.add_sync("task_stop", commands::pill_window, commands::inject_none, {}, stop);
}

}  // namespace tirnel::task
