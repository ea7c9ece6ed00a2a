#include "calendar/commands.h"

#include "calendar/add_event.h"
#include "calendar/connections.h"
#include "calendar/event_drafts.h"
#include "calendar/event_offer.h"
#include "calendar/icloud_connection.h"
#include "calendar/join_link.h"
#include "calendar/oauth_sign_in.h"
#include "calendar/upcoming_events.h"
#include "json/writer.h"
#include "pill/pill_update.h"
#include "pill/set_pill_clickable.h"
#include "runtime/log.h"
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

// Apple's page on app-specific passwords, which the iCloud settings link to.
constexpr std::string_view kAppPasswordHelp = "https://support.apple.com/102654";

Answer text_answer(runtime::Result<std::string> text) {
  if (!text) return runtime::fail(text.take_error());
  return json::OrderedValue(std::move(*text));
}

boost::asio::awaitable<Answer> calendar_add_command(CommandCall call) {
  auto event = call.get<settings::NewEvent>("event");
  // With no calendar able to take it, the follow-up is drafted instead of refused.
  if (!write_access_notice()) co_return text_answer(draft_event(call.app(), event));
  runtime::Status added = co_await add_event(shared_client(call), std::move(event));
  if (!added) co_return runtime::fail(added.take_error());
  runtime::log("calendar: follow-up added");
  co_return json::OrderedValue("Added to your calendar");
}

boost::asio::awaitable<Answer> event_add_command(CommandCall call) {
  shell::App& app = call.app();
  std::optional<settings::NewEvent> event = take_offered_event(call.get<std::uint64_t>("id"));
  if (!event) co_return json::OrderedValue(nullptr);
  pill::post_pill_clickable(app, false);
  if (!write_access_notice()) {
    auto drafted = draft_event(app, *event);
    if (drafted) {
      pill::update_pill(app, {.state = pill::PillState::toast, .text = std::move(*drafted)});
    } else {
      pill::show_error(app, drafted.error());
    }
    co_return json::OrderedValue(nullptr);
  }
  pill::update_pill(app, {.state = pill::PillState::thinking, .instruction = "adding to your calendar"});
  runtime::Status added = co_await add_event(shared_client(call), std::move(*event));
  if (added) {
    runtime::log("calendar: event added");
    pill::update_pill(app, {.state = pill::PillState::toast, .text = "✓ Added to your calendar"});
  } else {
    pill::show_error(app, added.error());
  }
  co_return json::OrderedValue(nullptr);
}

Answer event_dismiss_command(CommandCall& call) {
  dismiss_offered_event(call.app(), call.get<std::uint64_t>("id"));
  return no_result();
}

Answer calendar_open_command(CommandCall& call) {
  const auto url = call.get<std::string>("url");
  if (url == kAppPasswordHelp) return no_result(call.app().open(url));
  // What was judged is what opens: the link as its parts rebuild it.
  const std::optional<std::string> link = meeting_link(url);
  if (!link) return runtime::fail(std::string("That link can't be opened from here."));
  return no_result(call.app().open(*link));
}

boost::asio::awaitable<Answer> calendar_upcoming_command(CommandCall call) {
  const std::vector<CalendarEvent> events = co_await upcoming_events(call.app(), call.optional<std::uint32_t>("hours"));
  co_return json::to_ordered(events);
}

}  // namespace

void register_calendar_commands(commands::CommandTable& table) {
  table.add_async("calendar_add", main_window, inject_app, {arg::record<settings::NewEvent>("event", "NewEvent")},
                  calendar_add_command);
  table.add_async("calendar_connect", main_window, inject_app, {arg::string("provider")},
                  calendar_connect_command);
  table.add_async("calendar_connect_icloud", main_window, inject_app,
                  {arg::string("email"), arg::string("password")}, calendar_connect_icloud_command);
  table.add_sync("calendar_disconnect", main_window, inject_none, {arg::string("provider")},
                 calendar_disconnect_command);
  table.add_sync("calendar_open", main_window, inject_app, {arg::string("url")}, calendar_open_command);
  table.add_sync("calendar_status", main_window, inject_none, {}, calendar_status_command);
  table.add_async("calendar_upcoming", main_window, inject_app, {arg::optional(arg::integer32("hours"))},
                  calendar_upcoming_command);
  table.add_async("event_add", pill_window, inject_app, {arg::integer("id")}, event_add_command);
  table.add_sync("event_dismiss", pill_window, inject_app, {arg::integer("id")}, event_dismiss_command);
}

}  // namespace tirnel::calendar
