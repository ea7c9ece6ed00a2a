/*
 * Plays three calendar providers' listings as handlers on a CloudService. A request reaches
 * google(), graph() or caldav(), which checks it and either goes through refuse(), which records
 * the reason, or builds its answer from the stored events and passes it to after_wait(), which can
 * hold it until enough listings have come and then delays it. The test's setters and the handlers
 * share one mutex that is not recursive, so a handler releases it before calling refuse() or
 * after_wait(), which lock it themselves.
 */
#include "peers/calendar_events_service.h"

#include <regex>
#include <thread>

#include <fmt/format.h>

namespace tirnel::peers {
namespace {


constexpr const char* google_path = "/calendar/v3/calendars/primary/events";
constexpr const char* graph_path = "/v1.0/me/calendarView";

// A UTC time text as application/x-www-form-urlencoded writes it.
std::string form_encoded_time(const std::string& time) {
  std::string encoded;
  // Only the colons of such a time need encoding: "2026-01-01T00:00:00Z" becomes
  // "2026-01-01T00%3A00%3A00Z".
  for (char c : time) encoded += c == ':' ? std::string("%3A") : std::string(1, c);
  return encoded;
}

// "2026-01-01T00:00:00Z" as CalDAV writes it: "20260101T000000Z".
std::string caldav_form(const std::string& time) {
  std::string compact;
  for (char c : time) {
    if (c != '-' && c != ':') compact += c;
  }
  return compact;
}

// Works in a single pass over the input, so the '&' of an entity just written is not escaped
// again: "a<b&c" gives "a&lt;b&amp;c".
std::string xml_escaped(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

}  // namespace

// The routes hold this object's address and CloudService has no call that removes a route, so this
// object must stay alive and in place while requests can still come.
CalendarEventsService::CalendarEventsService(CloudService& service) : service_(service) {
  service_.route(google_path, [this](const CloudRequest& request) { return google(request); });
  service_.route(graph_path, [this](const CloudRequest& request) { return graph(request); });
}

void CalendarEventsService::set_google_events(nlohmann::json items) {
  std::lock_guard lock(mutex_);
  google_events_ = std::move(items);
}

void CalendarEventsService::set_graph_events(nlohmann::json value) {
  std::lock_guard lock(mutex_);
  graph_events_ = std::move(value);
}

// Stores the objects before adding the route, so the first request routed here finds its calendar.
// A second call with the same path replaces the objects. The route matches by prefix but caldav()
// looks up the exact path, so a request below `path` arrives there and is refused.
void CalendarEventsService::set_caldav_calendar(const std::string& path, std::vector<std::string> objects) {
  {
    std::lock_guard lock(mutex_);
    caldav_calendars_[path] = std::move(objects);
  }
  service_.route(path, [this](const CloudRequest& request) { return caldav(request); });
}

void CalendarEventsService::expect_window(ListingWindowTexts window) {
  std::lock_guard lock(mutex_);
  window_ = std::move(window);
}

void CalendarEventsService::set_delay(std::chrono::milliseconds delay) {
  std::lock_guard lock(mutex_);
  delay_ = delay;
}

// Starts a new gathering: the count begins again at zero and an earlier timeout is forgotten. Call
// it before the listings are asked, since those counted earlier no longer add to it.
void CalendarEventsService::gather(std::size_t count) {
  std::lock_guard lock(mutex_);
  gather_ = count;
  waiting_ = 0;
  gathered_ = true;
}

bool CalendarEventsService::gathered() const {
  std::lock_guard lock(mutex_);
  return gathered_;
}

std::vector<std::string> CalendarEventsService::refusals() const {
  std::lock_guard lock(mutex_);
  return refusals_;
}

std::optional<std::string> CalendarEventsService::listing_problem(const CloudRequest& request,
                                                                  const std::string& before,
                                                                  const std::string& between,
                                                                  const std::string& after) const {
  const std::optional<std::string> authorization = request.header("Authorization");
  // Seven is the length of "Bearer ", so a header with the scheme and no token is refused too.
  if (!authorization || !authorization->starts_with("Bearer ") || authorization->size() == 7) {
    // google() and graph() pick status 401 by the opening words "no bearer" of this text and 400
    // for other problems, so changing the wording changes the status.
    return fmt::format("no bearer token: {}", authorization.value_or("(none)"));
  }
  if (request.method != "GET") return "method " + request.method;
  const std::size_t mark = request.target.find('?');
  const std::string query = mark == std::string::npos ? "" : request.target.substr(mark + 1);
  std::lock_guard lock(mutex_);
  // With a window set the whole query must match character for character, so a reordered key or a
  // differently encoded time is refused.
  if (window_) {
    const std::string expected = before + form_encoded_time(window_->start) + between +
                                 form_encoded_time(window_->end) + after;
    if (query != expected) return fmt::format("query {} where {} was due", query, expected);
    return std::nullopt;
  }
  // Checks the shape of the time and not its value: a month of 99 would match.
  const std::string time = R"(\d{4}-\d{2}-\d{2}T\d{2}%3A\d{2}%3A\d{2}Z)";
  // Puts a backslash before each regex metacharacter ("$&" stands for the matched text), so "."
  // becomes "\." and the fixed parts of the query match as plain text.
  auto literal = [](const std::string& text) { return std::regex_replace(text, std::regex(R"([$.^|?*+()\[\]{}\\])"), R"(\$&)"); };
  if (!std::regex_match(query, std::regex(literal(before) + time + literal(between) + time + literal(after)))) {
    return "query " + query;
  }
  return std::nullopt;
}

// Takes the mutex itself, so the caller must not hold it. The reason goes to refusals(), while
// `error` is what the client sees under the "error" key.
ServiceAnswer CalendarEventsService::refuse(unsigned status, std::string why, nlohmann::json error) {
  {
    std::lock_guard lock(mutex_);
    refusals_.push_back(std::move(why));
  }
  ServiceAnswer answer = json_answer({{"error", std::move(error)}});
  answer.status = status;
  return answer;
}

// Receives a finished answer, so events replaced during the wait do not change it. Refused
// requests do not come here and so do not count towards a gathering.
ServiceAnswer CalendarEventsService::after_wait(ServiceAnswer answer) {
  std::unique_lock lock(mutex_);
  ++waiting_;
  changed_.notify_all();
  // After gather(3) the first two listings wait here and the third raises the count to 3 and wakes
  // them. With the initial gather_ of 0 the condition holds at once. A timeout still lets the
  // answer go out, but gathered() stays false until the next gather().
  if (!changed_.wait_for(lock, std::chrono::seconds(10), [&] { return waiting_ >= gather_; })) gathered_ = false;
  const std::chrono::milliseconds delay = delay_;
  // Sleeping without the lock lets other listings be counted and the test call the setters during
  // the delay.
  lock.unlock();
  std::this_thread::sleep_for(delay);
  return answer;
}

ServiceAnswer CalendarEventsService::google(const CloudRequest& request) {
  if (auto problem = listing_problem(request, "timeMin=", "&timeMax=", "&singleEvents=true&orderBy=startTime&maxResults=50")) {
    const unsigned status = problem->starts_with("no bearer") ? 401 : 400;
    return refuse(status, "google: " + *problem, {{"code", status}, {"message", *problem}});
  }
  std::unique_lock lock(mutex_);
  nlohmann::json body{{"kind", "calendar#events"}, {"items", google_events_}};
  // Released here because after_wait() locks the same mutex; the body already holds its own copy
  // of the events.
  lock.unlock();
  return after_wait(json_answer(body));
}

ServiceAnswer CalendarEventsService::graph(const CloudRequest& request) {
  const std::optional<std::string> prefer = request.header("Prefer");
  std::optional<std::string> problem =
      listing_problem(request, "startDateTime=", "&endDateTime=",
                      "&%24select=id%2Csubject%2Cstart%2Cend%2Cattendees%2ConlineMeeting%2Clocation%2CisCancelled"
                      "%2CisAllDay%2CresponseStatus&%24orderby=start%2FdateTime&%24top=50");
  // A missing header compares unequal to the text and is refused as well. A problem with the query
  // or token is kept in preference to this one, so a request without a token still gets 401.
  if (!problem && prefer != R"(outlook.timezone="UTC")") problem = "Prefer " + prefer.value_or("(none)");
  if (problem) {
    const unsigned status = problem->starts_with("no bearer") ? 401 : 400;
    return refuse(status, "microsoft: " + *problem, {{"code", status == 401 ? "InvalidAuthenticationToken" : "BadRequest"},
                                                     {"message", *problem}});
  }
  std::unique_lock lock(mutex_);
  nlohmann::json body{{"@odata.context", "https://graph.example/v1.0/$metadata#users('me')/calendarView"},
            {"value", graph_events_}};
  lock.unlock();
  return after_wait(json_answer(body));
}

ServiceAnswer CalendarEventsService::caldav(const CloudRequest& request) {
  // Held until the responses are built, because `calendar` points into the map that
  // set_caldav_calendar() changes.
  std::unique_lock lock(mutex_);
  const auto calendar = caldav_calendars_.find(request.path());
  std::string problem;
  // An absent Depth header also differs from "1" and is refused.
  if (request.method != "REPORT" || request.header("Depth") != "1") {
    problem = fmt::format("{} with depth {}", request.method, request.header("Depth").value_or("(none)"));
  } else if (!request.header("Authorization").value_or("").starts_with("Basic ")) {
    problem = "no basic authentication";
  } else if (window_) {
    const std::string start = caldav_form(window_->start);
    const std::string end = caldav_form(window_->end);
    // The body must hold both elements with the same times, written compactly as in
    // "20260101T000000Z". If both are missing, the second one is reported, as it overwrites the
    // first.
    for (const std::string& part : {fmt::format(R"(<c:expand start="{}" end="{}"/>)", start, end),
                                    fmt::format(R"(<c:comp-filter name="VEVENT"><c:time-range start="{}" end="{}"/>)", start, end)}) {
      if (request.body.find(part) == std::string::npos) problem = "a query without " + part;
    }
  }
  // Checked last so that it replaces any earlier reason. It also keeps `problem` non-empty for an
  // unknown path, which stops the loop below from using the end iterator.
  if (calendar == caldav_calendars_.end()) problem = "no calendar at " + request.path();
  std::string responses;
  if (problem.empty()) {
    for (std::size_t i = 0; i < calendar->second.size(); ++i) {
      // Names come from the position in the list: for the path "/cal/" the first object is
      // "/cal/event-0.ics".
      responses += fmt::format(
          "<d:response><d:href>{}event-{}.ics</d:href><d:propstat><d:prop><c:calendar-data>{}</c:calendar-data>"
          "</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>",
          request.path(), i, xml_escaped(calendar->second[i]));
    }
  }
  lock.unlock();
  if (!problem.empty()) {
    // The error object is null because the JSON body is replaced by XML below; refuse() is used
    // here for its record and its status.
    ServiceAnswer refused = refuse(400, "caldav: " + problem, nullptr);
    refused.content_type = "application/xml";
    refused.body = "<error/>";
    return refused;
  }
  ServiceAnswer answer;
  // 207 is WebDAV's Multi-Status. A calendar without objects gives a multistatus with no responses
  // in it, which is still a success.
  answer.status = 207;
  answer.content_type = "application/xml; charset=utf-8";
  answer.body = R"(<?xml version="1.0" encoding="utf-8"?><d:multistatus xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:caldav">)" +
                responses + "</d:multistatus>";
  return after_wait(std::move(answer));
}

}  // namespace tirnel::peers
