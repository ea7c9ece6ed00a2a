#pragma once
// Putting a new event into the first connected calendar: Google Calendar and Microsoft Graph
// by a JSON POST, iCloud by a CalDAV PUT of its iCalendar text.

#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "calendar/event_range.h"
#include "http/client.h"
#include "json/node.h"
#include "runtime/error.h"
#include "settings/new_event.h"

namespace tirnel::calendar {

inline constexpr std::string_view kConnectToAddEvents = "Connect a calendar in Tirnel's Settings to add events.";

// The provider that takes new events: the first connected of Google, Microsoft and iCloud,
// when it may write. Else the sentence asking to connect or reconnect one; a later
// connection never stands in for a first one that may not write.
runtime::Result<std::string> write_access_notice();

// The request bodies, in UTC.
json::Value google_event_body(const settings::NewEvent& event, const EventRange& range);
json::Value graph_event_body(const settings::NewEvent& event, const EventRange& range);

// Adds the event through the provider write_access_notice picks; a sentence for the user when
// it can't.
boost::asio::awaitable<runtime::Status> add_event(std::shared_ptr<const http::Client> client, settings::NewEvent event);

}  // namespace tirnel::calendar
