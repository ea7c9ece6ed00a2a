#include "pipeline/commands.h"

#include "commands/not_available.h"
#include "pipeline/kept_dictations.h"
#include "pipeline/retry_kept.h"
#include "pipeline/set_pill_clickable.h"

namespace tirnel::pipeline {
namespace {

// A reminder on the pill offers buttons.
commands::Answer reminder_showing(commands::CommandCall& call) {
  set_pill_clickable(call.app(), true);
  return commands::no_result();
}

commands::Answer dictation_discard(commands::CommandCall& call) {
  discard_kept_dictation(call.app());
  return commands::no_result();
}

// Whatever happens is shown in the pill; the answer is always null.
boost::asio::awaitable<commands::Answer> dictation_retry(commands::CommandCall call) {
  co_await retry_kept_dictation(call.app());
  co_return commands::no_result();
}

}  // namespace

void register_pipeline_commands(commands::CommandTable& table) {
  using namespace commands;
  table.add_sync("dictation_discard", pill_window, inject_app, {}, dictation_discard);
  table.add_async("dictation_retry", pill_window, inject_app, {}, dictation_retry);
  table.add_async("quick_action", both_windows, inject_app, {arg::string("action")}, not_available_async);
  table.add_sync("reminder_showing", pill_window, inject_app, {}, reminder_showing);
}

}  // namespace tirnel::pipeline
