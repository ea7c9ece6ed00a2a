#pragma once
// The CalDAV requests to iCloud (their answers are read with calendar/dav_xml.h), and the
// rule of where the Apple ID and password may go.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "http/client.h"
#include "http/url_parts.h"
#include "runtime/error.h"

namespace tirnel::calendar {

inline constexpr std::string_view kICloudUnreachable = "Couldn't reach iCloud.";

struct CalDavRequest {
  std::string method;  // "PROPFIND", "REPORT"
  std::string url;
  std::string depth;  // "0" or "1"
  std::string body;
};

// Sends `request` with the Apple ID and app-specific password as basic authentication, only
// to an address of the iCloud server (any other is answered "Couldn't reach iCloud." unsent);
// the body of a 2xx answer as UTF-8 text, else a sentence for the user.
boost::asio::awaitable<runtime::Result<std::string>> caldav_request(std::shared_ptr<const http::Client> client,
                                                                    CalDavRequest request, std::string apple_id,
                                                                    std::string password);

// PUTs a new iCalendar object to `url` with the same authentication and transport rule,
// never replacing one already there; the answer's status, or "Couldn't reach iCloud.".
boost::asio::awaitable<runtime::Result<long>> caldav_put(std::shared_ptr<const http::Client> client, std::string url,
                                                         std::string ics, std::string apple_id, std::string password);

// Whether the Apple ID and password may go to `url`: https on the port of the iCloud server's
// `root`, at its host or another host of its domain ("p42-caldav.icloud.com" beside
// "caldav.icloud.com"), as iCloud moves accounts between its own hosts.
bool is_icloud_address(const http::UrlParts& root, std::string_view url);

// `href`, trimmed, resolved against `base`; `href` as received when either doesn't parse.
std::string absolute_url(std::string_view base, std::string_view href);

}  // namespace tirnel::calendar
