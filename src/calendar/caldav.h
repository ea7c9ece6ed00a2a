#pragma once
// The CalDAV requests to iCloud and the small reader that picks values out of their XML
// answers, by scanning the text for elements of a local name (prefixes are not resolved).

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

// The raw contents (markup kept, entities not decoded) of each element named `local_name`
// (any prefix) in document order; closing and self-closing tags and an element whose closing
// tag is missing give nothing, and elements nested in others are visited.
std::vector<std::string> xml_elements(std::string_view text, std::string_view local_name);

// `href`, trimmed, resolved against `base`; `href` as received when either doesn't parse.
std::string absolute_url(std::string_view base, std::string_view href);

// The five named entities and "&#13;" decoded, "&amp;" last, so that a doubly escaped
// entity is decoded once.
std::string xml_unescape(std::string_view text);

}  // namespace tirnel::calendar
