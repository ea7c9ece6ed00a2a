#include "calendar/commands.h"

#include "calendar/connections.h"
#include "calendar/icloud_connection.h"
#include "calendar/oauth_sign_in.h"
#include "calendar/upcoming_events.h"
#include "commands/not_available.h"
#include "json/writer.h"
#include "settings/new_event.h"
#include "state/app_state.h"

namespace tirnel::calendar {
namespace {

using namespace commands;
using state::AppState;

Answer calendar_status_command(CommandCall&) { return json::OrderedValue(calendar_status()); }

Answer calendar_disconnect_command(CommandCall& call) {
  return no_result(disconnect(call.get<std::string>("provider")));
}

std::shared_ptr<http::Client> shared_client(const CommandCall& call) { return call.app().state<AppState>()->http; }

boost::asio::awaitable<Answer> calendar_connect_command(CommandCall call) {
  co_return no_result(co_await connect_oauth(call.app(), shared_client(call), call.get<std::string>("provider")));
}

boost::asio::awaitable<Answer> calendar_connect_icloud_command(CommandCall call) {
  co_return no_result(co_await connect_icloud(shared_client(call), call.get<std::string>("email"),
                                              call.get<std::string>("password")));
}

boost::asio::awaitable<Answer> calendar_upcoming_command(CommandCall call) {
  const std::vector<CalendarEvent> events = co_await upcoming_events(call.app(), call.optional<std::uint32_t>("hours"));
  co_return json::to_ordered(events);
}

}  // namespace

void register_calendar_commands(commands::CommandTable& table) {
  table.add_async("calendar_add", main_window, inject_app, {arg::record<settings::NewEvent>("event", "NewEvent")},
                  not_available_async);
  table.add_async("calendar_connect", main_window, inject_app, {arg::string("provider")},
                  calendar_connect_command);
  table.add_async("calendar_connect_icloud", main_window, inject_app,
                  {arg::string("email"), arg::string("password")}, calendar_connect_icloud_command);
  table.add_sync("calendar_disconnect", main_window, inject_none, {arg::string("provider")},
                 calendar_disconnect_command);
  table.add_sync("calendar_open", main_window, inject_app, {arg::string("url")}, not_available);
  table.add_sync("calendar_status", main_window, inject_none, {}, calendar_status_command);
  table.add_async("calendar_upcoming", main_window, inject_app, {arg::optional(arg::integer32("hours"))},
                  calendar_upcoming_command);
  table.add_async("event_add", pill_window, inject_app, {arg::integer("id")}, not_available_async);
  table.add_sync("event_dismiss", pill_window, inject_app, {arg::integer("id")}, not_available);
}

}  // namespace tirnel::calendar
