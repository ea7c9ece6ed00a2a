#include "hotkey/commands.h"

#include "commands/not_available.h"

namespace tirnel::hotkey {

void register_hotkey_commands(commands::CommandTable& table) {
  using namespace commands;
  table.add_sync("capture_shortcut", main_window, inject_none, {arg::boolean("start")}, not_available);
  table.add_sync("window_key", main_window, inject_none, {arg::integer32("vk"), arg::boolean("down")}, not_available);
}

}  // namespace tirnel::hotkey
