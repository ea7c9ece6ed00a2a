#include "control/commands.h"

#include "control/retry_kept.h"

namespace tirnel::control {
namespace {

using namespace commands;

// Always null: the pill shows how it went.
boost::asio::awaitable<Answer> dictation_retry(CommandCall call) {
  co_await retry_kept_dictation(call.app());
  co_return json::OrderedValue(nullptr);
}

}  // namespace

void register_control_commands(CommandTable& table) {
  table.add_async("dictation_retry", pill_window, inject_app, {}, dictation_retry);
}

}  // namespace tirnel::control
