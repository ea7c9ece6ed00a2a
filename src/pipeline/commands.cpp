#include "pipeline/commands.h"

#include "pill/set_pill_clickable.h"
#include "pipeline/kept_dictations.h"

namespace tirnel::pipeline {
namespace {

// A reminder on the pill offers buttons.
commands::Answer reminder_showing(commands::CommandCall& call) {
  pill::set_pill_clickable(call.app(), true);
  return commands::no_result();
}

commands::Answer dictation_discard(commands::CommandCall& call) {
  discard_kept_dictation(call.app());
  return commands::no_result();
}

}  // namespace

void register_pipeline_commands(commands::CommandTable& table) {
  using namespace commands;
  table.add_sync("dictation_discard", pill_window, inject_app, {}, dictation_discard);
  table.add_sync("reminder_showing", pill_window, inject_app, {}, reminder_showing);
}

}  // namespace tirnel::pipeline
