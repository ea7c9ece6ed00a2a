#include "meetings/commands.h"

#include "commands/not_available.h"

namespace tirnel::meetings {

void register_meetings_commands(commands::CommandTable& table) {
  using namespace commands;
  table.add_sync("meeting_dismiss", both_windows, inject_app, {arg::integer("id")}, not_available);
  table.add_sync("meeting_pending", main_window, inject_none, {}, not_available);
  table.add_sync("meeting_take", both_windows, inject_app, {arg::integer("id")}, not_available);
}

}  // namespace tirnel::meetings
