/*
 * Finds an account's event calendars with three PROPFIND requests, each sent to an address taken
 * from the answer before it: the root gives the principal, the principal gives the calendar home,
 * the home lists the calendars. A failed request or an unusable answer ends the chain with an
 * error. Connecting cleans up the typed credentials, lets the discovery stand as their check, and
 * only then saves the calendar addresses, Apple ID and password together as one connection.
 */
#include "calendar/icloud_connection.h"

#include <algorithm>

#include <fmt/format.h>

#include "calendar/build_settings.h"
#include "calendar/caldav.h"
#include "calendar/connections.h"
#include "calendar/dav_xml.h"
#include "json/node.h"
#include "runtime/log.h"
#include "text/text.h"

namespace tirnel::calendar {
namespace {

// The prefixes "d" and "c" matter only inside these request bodies; answers are searched by
// namespace and local name, whatever prefixes the server picks.
constexpr std::string_view kPrincipalBody =
    R"(<d:propfind xmlns:d="DAV:"><d:prop><d:current-user-principal/></d:prop></d:propfind>)";
constexpr std::string_view kHomeBody =
    R"(<d:propfind xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:caldav"><d:prop><c:calendar-home-set/></d:prop></d:propfind>)";
// Asks for exactly the two properties by which is_event_calendar judges each entry of the answer.
constexpr std::string_view kCalendarsBody =
    R"(<d:propfind xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:caldav"><d:prop><d:resourcetype/><c:supported-calendar-component-set/></d:prop></d:propfind>)";

constexpr XmlName kHref{kDavNamespace, "href"};

// The first href inside the first element `container` of the answer.
std::optional<std::string> first_href_in(std::string_view answer, XmlName container) {
  // Unreadable XML, a missing container and a container without an href all come back as none, so
  // the caller reports one message for its step.
  const runtime::Result<DavXml> read = DavXml::read(answer);
  if (!read) return std::nullopt;
  const std::optional<DavXml::Element> outer = read->first(container);
  if (!outer) return std::nullopt;
  // The search stays inside the container because a DAV response also carries an href of its own,
  // naming the resource that was asked about; a search of the whole answer would find that one
  // first.
  const std::optional<DavXml::Element> href = read->first(kHref, *outer);
  if (!href) return std::nullopt;
  return read->text(*href);
}

// A calendar that holds events: one of its resource types is a calendar, and it either lists
// VEVENT among its components or lists no component at all.
bool is_event_calendar(const DavXml& answer, DavXml::Element response) {
  // Both searches are limited to this one response, so that the type or components of a
  // neighbouring calendar don't count for it.
  const std::vector<DavXml::Element> types = answer.elements({kDavNamespace, "resourcetype"}, response);
  const bool calendar = std::any_of(types.begin(), types.end(), [&](DavXml::Element type) {
    return answer.first({kCalDavNamespace, "calendar"}, type).has_value();
  });
  if (!calendar) return false;
  // Tells "no component listed" from "others listed". With only VTODO it ends true and the
  // calendar is refused; with VTODO and then VEVENT the second one returns at once; with no
  // component it stays false and the calendar is taken.
  bool listed = false;
  for (DavXml::Element set : answer.elements({kCalDavNamespace, "supported-calendar-component-set"}, response)) {
    for (DavXml::Element component : answer.elements({kCalDavNamespace, "comp"}, set)) {
      if (answer.attribute(component, "name") == "VEVENT") return true;
      listed = true;
    }
  }
  return !listed;
}

}  // namespace

bool icloud_available() { return !text::trim(icloud_root()).empty(); }

// The parameters are taken by value, so they live in the coroutine across each co_await. All three
// requests need the client and the credentials, which is why these are passed on without being
// moved.
boost::asio::awaitable<runtime::Result<std::vector<std::string>>> discover_icloud(
    std::shared_ptr<const http::Client> client, std::string apple_id, std::string password) {
  const std::string root = icloud_root();
  // Depth "0" asks about the addressed resource alone; the last request uses "1" to get the
  // members of the calendar home as well.
  CalDavRequest principal_request{"PROPFIND", root, "0", std::string(kPrincipalBody)};
  auto principal_answer = co_await caldav_request(client, std::move(principal_request), apple_id, password);
  if (!principal_answer) co_return runtime::fail(principal_answer.take_error());
  const std::optional<std::string> principal_href =
      first_href_in(*principal_answer, {kDavNamespace, "current-user-principal"});
  if (!principal_href) co_return runtime::fail(std::string("iCloud didn't say where your calendars are."));
  // An href may be a bare path, so it is resolved against the address that was asked. Each later
  // step uses its own address as the base, not the root, since an answer may lead to another host.
  const std::string principal = absolute_url(root, *principal_href);

  CalDavRequest home_request{"PROPFIND", principal, "0", std::string(kHomeBody)};
  auto home_answer = co_await caldav_request(client, std::move(home_request), apple_id, password);
  if (!home_answer) co_return runtime::fail(home_answer.take_error());
  const std::optional<std::string> home_href = first_href_in(*home_answer, {kCalDavNamespace, "calendar-home-set"});
  if (!home_href) co_return runtime::fail(std::string("iCloud didn't list your calendars."));
  const std::string home = absolute_url(principal, *home_href);

  CalDavRequest calendars_request{"PROPFIND", home, "1", std::string(kCalendarsBody)};
  auto calendars_answer = co_await caldav_request(client, std::move(calendars_request), apple_id, password);
  if (!calendars_answer) co_return runtime::fail(calendars_answer.take_error());
  // An answer that can't be read lists nothing: storing no calendars would pass for success.
  const runtime::Result<DavXml> listing = DavXml::read(*calendars_answer);
  // The root element is checked too: a readable document of another kind would also contain no
  // responses and look like an account without calendars. A multistatus without event calendars is
  // still a success, with an empty list.
  if (!listing || !listing->root_is(kMultistatus)) co_return runtime::fail(std::string("iCloud didn't list your calendars."));
  std::vector<std::string> calendars;
  for (DavXml::Element response : listing->elements({kDavNamespace, "response"})) {
    if (!is_event_calendar(*listing, response)) continue;
    // The first href in a response is the one naming the resource itself. A response without any
    // is skipped.
    if (auto href = listing->first(kHref, response)) calendars.push_back(absolute_url(home, listing->text(*href)));
  }
  co_return calendars;
}

boost::asio::awaitable<runtime::Status> connect_icloud(std::shared_ptr<const http::Client> client, std::string email,
                                                       std::string password) {
  if (!icloud_available()) co_return runtime::fail(std::string(kCalendarNotBuiltIn));
  const std::string apple_id(text::trim(email));
  std::string app_password(text::trim(password));
  // Apple shows app-specific passwords in groups separated by blanks.
  std::erase(app_password, ' ');
  // Tested after the clean-up, so input made only of blanks is refused here, before any request is
  // sent.
  if (apple_id.empty() || app_password.empty()) {
    co_return runtime::fail(std::string("Enter your Apple ID and an app-specific password."));
  }
  // The credentials are copied because the stored connection needs them afterwards; the client is
  // not used again and can be moved.
  auto calendars = co_await discover_icloud(std::move(client), apple_id, app_password);
  if (!calendars) co_return runtime::fail(calendars.take_error());
  // Taken now because the next statement moves the list away, and the log line still needs its
  // size.
  const std::size_t count = calendars->size();
  const json::Value connection{{"calendars", std::move(*calendars)}, {"email", apple_id}, {"password", app_password}};
  // The only write in the whole sequence: every earlier failure has already returned, leaving a
  // stored connection untouched.
  if (auto saved = save_connection("icloud", connection); !saved) co_return saved;
  runtime::log(fmt::format("calendar: icloud connected ({} calendars)", count));
  co_return runtime::Status{};
}

}  // namespace tirnel::calendar
