#include "update/commands.h"

#include "state/app_state.h"
#include "update/update_check.h"

namespace tirnel::update {
namespace {

commands::Answer install_update_command(commands::CommandCall& call) {
  return commands::no_result(install_update(call.app(), call.state<state::AppState>().busy));
}

}  // namespace

void register_update_commands(commands::CommandTable& table) {
  using namespace commands;
  table.add_sync("install_update", main_window, inject_app_state, {}, install_update_command);
}

}  // namespace tirnel::update
