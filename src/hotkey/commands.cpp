#include "hotkey/commands.h"

#include "hotkey/hotkeys.h"

namespace tirnel::hotkey {
namespace {

using namespace commands;

Answer capture_shortcut(CommandCall& call) {
  if (call.get<bool>("start")) {
    start_capture();
  } else {
    stop_capture();
  }
  return no_result();
}

Answer window_key_command(CommandCall& call) {
  window_key(call.get<std::uint32_t>("vk"), call.get<bool>("down"));
  return no_result();
}

}  // namespace

void register_hotkey_commands(CommandTable& table) {
  table.add_sync("capture_shortcut", main_window, inject_none, {arg::boolean("start")}, capture_shortcut);
  table.add_sync("window_key", main_window, inject_none, {arg::integer32("vk"), arg::boolean("down")}, window_key_command);
}

}  // namespace tirnel::hotkey
