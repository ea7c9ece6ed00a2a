#pragma once
// Meeting detection: watches the running applications and the calendar for meetings and
// offers to take notes for them on the pill.

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "calendar/calendar_event.h"
#include "meetings/detect_meetings.h"
#include "runtime/clock.h"
#include "shell/app.h"

namespace tirnel::meetings {

// What the watcher reads of the modules beside it.
struct WatchInputs {
  // A pass of the detector; blocking, so it runs on the blocking pool.
  std::function<std::vector<DetectedApp>()> detect = detect_meetings;
  std::function<bool()> capture_running;
  // Whether a calendar connection is stored, and the events of the stored calendars from 30
  // minutes ago to 2 hours ahead, by start.
  std::function<bool()> calendar_connected;
  std::function<boost::asio::awaitable<std::vector<calendar::CalendarEvent>>()> upcoming_events;
};

// The watcher's memory between ticks: the apps already offered (or noted) by when they were
// last seen, the calendar events already offered, and the last calendar fetch.
class MeetingWatcher {
 public:
  MeetingWatcher(shell::App& app, WatchInputs inputs);

  // One look: withdraws what has lapsed and makes at most one offer.
  boost::asio::awaitable<void> tick();

 private:
  boost::asio::awaitable<std::vector<DetectedApp>> detect();
  bool offer_has_lapsed(runtime::SteadyTime now);
  boost::asio::awaitable<void> refresh_calendar(runtime::SteadyTime now);
  std::optional<calendar::CalendarEvent> current_event(std::int64_t now_ms) const;
  const calendar::CalendarEvent* starting_event(std::int64_t now_ms) const;

  shell::App& app_;
  WatchInputs inputs_;
  std::map<std::string, runtime::SteadyTime> seen_;
  std::set<std::string> offered_;
  std::vector<calendar::CalendarEvent> events_;
  std::optional<runtime::SteadyTime> last_fetch_;
};

// Runs for the life of the process: a tick every second, each second counted from the end
// of the tick before.
boost::asio::awaitable<void> watch_meetings(shell::App* app, WatchInputs inputs);

}  // namespace tirnel::meetings
