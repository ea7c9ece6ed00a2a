#pragma once
// The state snapshot with which the main window loads everything it shows (`get_state`).
// It only reads, taking the locks of the shared state one after another, never two at once.

#include "commands/command_table.h"
#include "json/node.h"
#include "shell/app.h"
#include "state/app_state.h"

namespace tirnel::main {

// Every object in it, nested ones included, lists its members in byte order of their names.
json::Value state_snapshot(shell::App& app, state::AppState& state);

// The command `get_state`.
boost::asio::awaitable<commands::Answer> get_state(commands::CommandCall call);

}  // namespace tirnel::main
