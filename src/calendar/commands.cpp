#include "calendar/commands.h"

#include "commands/not_available.h"
#include "settings/new_event.h"

namespace tirnel::calendar {

void register_calendar_commands(commands::CommandTable& table) {
  using namespace commands;
  table.add_async("calendar_add", main_window, inject_app, {arg::record<settings::NewEvent>("event", "NewEvent")},
                  not_available_async);
  table.add_async("calendar_connect", main_window, inject_app, {arg::string("provider")}, not_available_async);
  table.add_async("calendar_connect_icloud", main_window, inject_app, {arg::string("email"), arg::string("password")},
                  not_available_async);
  table.add_sync("calendar_disconnect", main_window, inject_none, {arg::string("provider")}, not_available);
  table.add_sync("calendar_open", main_window, inject_app, {arg::string("url")}, not_available);
  table.add_sync("calendar_status", main_window, inject_none, {}, not_available);
  table.add_async("calendar_upcoming", main_window, inject_app, {arg::optional(arg::integer32("hours"))}, not_available_async);
  table.add_async("event_add", pill_window, inject_app, {arg::integer("id")}, not_available_async);
  table.add_sync("event_dismiss", pill_window, inject_app, {arg::integer("id")}, not_available);
}

}  // namespace tirnel::calendar
