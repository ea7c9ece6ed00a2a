#pragma once
// Connecting iCloud: the Apple ID and an app-specific password are checked by discovering
// the account's event calendars over CalDAV (principal, calendar home, calendars).

#include <memory>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "http/client.h"
#include "runtime/error.h"

namespace tirnel::calendar {

// Whether this build names an iCloud CalDAV server.
bool icloud_available();

// The absolute addresses of the account's event calendars, possibly none.
boost::asio::awaitable<runtime::Result<std::vector<std::string>>> discover_icloud(
    std::shared_ptr<const http::Client> client, std::string apple_id, std::string password);

// Discovers the calendars and stores the connection, replacing an earlier one; a failure
// leaves the earlier one as it was. Refused unsent in a build without an iCloud server.
boost::asio::awaitable<runtime::Status> connect_icloud(std::shared_ptr<const http::Client> client, std::string email,
                                                       std::string password);

}  // namespace tirnel::calendar
