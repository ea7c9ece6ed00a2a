#include "turn/commands.h"

#include "turn/quick_action.h"

namespace tirnel::turn {
namespace {

using namespace commands;

// Always null: the pill shows how it went.
boost::asio::awaitable<Answer> quick_action(CommandCall call) {
  co_await run_quick_action(call.app(), call.get<std::string>("action"));
  co_return json::OrderedValue(nullptr);
}

}  // namespace

void register_turn_commands(CommandTable& table) {
  table.add_async("quick_action", both_windows, inject_app, {arg::string("action")}, quick_action);
}

}  // namespace tirnel::turn
