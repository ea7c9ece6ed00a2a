#include "meetings/watch_meetings.h"

#include <chrono>
#include <cstdlib>
#include <exception>

#include <fmt/format.h>

#include "meetings/meeting_offer.h"
#include "runtime/async_runtime.h"
#include "runtime/log.h"
#include "runtime/tasks.h"
#include "state/app_state.h"

namespace tirnel::meetings {
namespace {

using namespace std::chrono_literals;

constexpr auto seen_lapse = 15s;
constexpr auto offer_lifetime = 45s;
constexpr auto app_gone = 10s;
constexpr auto calendar_refresh = 60s;

bool detection_on(shell::App& app) {
  const auto state = app.state<state::AppState>();
  return state && state->settings.lock()->meeting_detect;
}

std::int64_t wall_millis() { return static_cast<std::int64_t>(runtime::now_millis()); }

bool has_people_or_link(const calendar::CalendarEvent& event) {
  return event.join_url.has_value() || !event.attendees.empty();
}

// What tells one meeting from another among those offered: a provider's id is shared by every
// occurrence of a repeating event (iCloud's expanded ones) and some events have none.
std::string offer_key(const calendar::CalendarEvent& event) {
  if (event.id.empty()) return fmt::format("{}\n\n{}\n{}\n{}", event.provider, event.start, event.end, event.title);
  return fmt::format("{}\n{}\n{}", event.provider, event.id, event.start);
}

}  // namespace

MeetingWatcher::MeetingWatcher(shell::App& app, WatchInputs inputs) : app_(app), inputs_(std::move(inputs)) {}

boost::asio::awaitable<std::vector<DetectedApp>> MeetingWatcher::detect() {
  try {
    co_return co_await runtime::async_runtime().blocking(inputs_.detect);
  } catch (const std::exception&) {
    co_return std::vector<DetectedApp>{};
  }
}

bool MeetingWatcher::offer_has_lapsed(runtime::SteadyTime now) {
  const std::optional<MeetingOffer> offer = offer_on_show();
  if (!offer) return false;
  if (now - offer->offered_at >= offer_lifetime) return true;
  if (!offer->app) return false;
  const auto seen = seen_.find(*offer->app);
  return seen == seen_.end() || now - seen->second >= app_gone;
}

boost::asio::awaitable<void> MeetingWatcher::refresh_calendar(runtime::SteadyTime now) {
  if (last_fetch_ && now - *last_fetch_ < calendar_refresh) co_return;
  last_fetch_ = now;
  if (inputs_.calendar_connected()) events_ = co_await inputs_.upcoming_events();
}

// From 5 minutes before its start until its end; the start nearest to now wins, the earlier
// in the list on a tie.
std::optional<calendar::CalendarEvent> MeetingWatcher::current_event(std::int64_t now_ms) const {
  const calendar::CalendarEvent* nearest = nullptr;
  for (const calendar::CalendarEvent& event : events_) {
    if (!(event.start - 300'000 <= now_ms && now_ms < event.end)) continue;
    if (nearest == nullptr || std::llabs(event.start - now_ms) < std::llabs(nearest->start - now_ms)) nearest = &event;
  }
  if (nearest == nullptr) return std::nullopt;
  return *nearest;
}

// From 1 minute before its start to 90 seconds after it, with someone to meet or a link to
// join, and not offered yet.
const calendar::CalendarEvent* MeetingWatcher::starting_event(std::int64_t now_ms) const {
  for (const calendar::CalendarEvent& event : events_) {
    if (event.start - 60'000 <= now_ms && now_ms <= event.start + 90'000 && has_people_or_link(event) &&
        !offered_.contains(offer_key(event))) {
      return &event;
    }
  }
  return nullptr;
}

boost::asio::awaitable<void> MeetingWatcher::tick() {
  if (!detection_on(app_)) {
    show_meeting_end(app_);
    co_return;
  }
  const std::vector<DetectedApp> detected = co_await detect();
  runtime::SteadyTime now = runtime::clock().steady_now();
  for (const DetectedApp& found : detected) {
    if (auto seen = seen_.find(found.app); seen != seen_.end()) seen->second = now;
  }
  std::erase_if(seen_, [&](const auto& entry) { return now - entry.second >= seen_lapse; });

  // A call that is being noted is not offered, now or when the notes stop.
  if (inputs_.capture_running()) {
    for (const DetectedApp& found : detected) seen_[found.app] = now;
    show_meeting_end(app_);
    co_return;
  }
  if (offer_has_lapsed(now)) show_meeting_end(app_);

  co_await refresh_calendar(now);
  const std::int64_t now_ms = wall_millis();
  const std::optional<calendar::CalendarEvent> current = current_event(now_ms);

  // An unconfirmed app (a browser using the microphone for something unrecognised) is
  // offered only during a calendar meeting.
  for (const DetectedApp& found : detected) {
    if (seen_.contains(found.app) || !(found.confirmed || current)) continue;
    seen_[found.app] = now;
    if (current) offered_.insert(offer_key(*current));
    offer_meeting(app_, "detected", found, current);
    co_return;
  }
  if (const calendar::CalendarEvent* starting = starting_event(now_ms)) {
    offered_.insert(offer_key(*starting));
    offer_meeting(app_, "starting", std::nullopt, *starting);
  }
}

boost::asio::awaitable<void> watch_meetings(shell::App* app, WatchInputs inputs) {
  MeetingWatcher watcher(*app, std::move(inputs));
  for (;;) {
    co_await runtime::sleep(1s);
    co_await watcher.tick();
  }
}

}  // namespace tirnel::meetings
