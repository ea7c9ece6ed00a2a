#include "reader/commands.h"

#include "state/read_aloud_state.h"

namespace tirnel::reader {
namespace {

// Flips the flag and answers its new value.
commands::Answer read_pause(commands::CommandCall&) {
  bool was = state::read_paused().load();
  while (!state::read_paused().compare_exchange_weak(was, !was)) {
  }
  return json::OrderedValue(!was);
}

commands::Answer read_stop(commands::CommandCall&) {
  state::read_generation().fetch_add(1);
  return commands::no_result();
}

}  // namespace

void register_reader_commands(commands::CommandTable& table) {
  table.add_sync("read_pause", commands::pill_window, commands::inject_none, {}, read_pause);
  table.add_sync("read_stop", commands::pill_window, commands::inject_none, {}, read_stop);
}

}  // namespace tirnel::reader
