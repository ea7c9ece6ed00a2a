/*
 * Keeps two single-place slots, the offer on show and the meeting taken from it, each with its own
 * mutex. offer_meeting fills the first and updates the pill; show_meeting_end, take_meeting and
 * dismiss_meeting empty it. Taking also fills the second slot, which collect_taken_meeting
 * empties.
 */
#include "meetings/meeting_offer.h"

#include <mutex>

#include <fmt/format.h>

#include "paste/foreground.h"
#include "pill/pill_update.h"
#include "pill/set_pill_clickable.h"
#include "pill/show_main_window.h"
#include "runtime/log.h"

namespace tirnel::meetings {
namespace {

struct OfferSlot {
  std::mutex mutex;
  std::optional<MeetingOffer> offer;
};

struct TakenSlot {
  std::mutex mutex;
  std::optional<json::Value> taken;
};

OfferSlot& offers() {
  static OfferSlot slot;
  return slot;
}

TakenSlot& taken() {
  static TakenSlot slot;
  return slot;
}

// Takes the offer with this id out of the slot; none when another (or none) is on show.
// Callers hold the slot's lock.
std::optional<MeetingOffer> take_offer(std::uint64_t id) {
  std::optional<MeetingOffer>& offer = offers().offer;
  if (!offer || offer->id != id) return std::nullopt;
  std::optional<MeetingOffer> out = std::move(offer);
  // A moved-from optional still holds a value, so without the reset the slot would seem to have an
  // offer with the same id.
  offer.reset();
  return out;
}

}  // namespace

void offer_meeting(shell::App& app, std::string_view kind, const std::optional<DetectedApp>& detected,
                   const std::optional<calendar::CalendarEvent>& event) {
  // The time serves as the id, so an answer to an offer since replaced carries an older number and
  // take_offer ignores it.
  const std::uint64_t id = runtime::now_millis();
  runtime::log(fmt::format("meeting {}: {}", kind, detected ? detected->name : "calendar"));
  pill::PillUpdate payload{.state = pill::PillState::meeting, .id = id, .kind = std::string(kind)};
  if (event) payload.title = event->title;
  if (detected) payload.app = detected->name;
  {
    // Stored before the pill is updated, so an answer with this id finds its offer.
    std::lock_guard lock(offers().mutex);
    offers().offer = MeetingOffer{detected ? std::optional(detected->app) : std::nullopt, event,
                                  runtime::clock().steady_now(), id};
  }
  paste::place_pill_window(app);
  pill::post_pill_clickable(app, true);
  pill::update_pill(app, payload);
}

void show_meeting_end(shell::App& app) {
  // Held to the end, so an offer stored after this withdrawal also sends its pill updates after
  // these.
  std::lock_guard lock(offers().mutex);
  std::optional<MeetingOffer> offer = std::move(offers().offer);
  offers().offer.reset();
  if (!offer) return;
  pill::post_pill_clickable(app, false);
  pill::update_pill(app, {.state = pill::PillState::meeting_end, .id = offer->id});
}

std::optional<MeetingOffer> offer_on_show() {
  std::lock_guard lock(offers().mutex);
  return offers().offer;
}

void take_meeting(shell::App& app, std::uint64_t id) {
  std::unique_lock lock(offers().mutex);
  std::optional<MeetingOffer> offer = take_offer(id);
  lock.unlock();
  if (!offer) return;
  pill::set_pill_clickable(app, false);
  json::Value value{{"event", offer->event ? calendar::serialize_calendar_event(*offer->event) : json::Value(nullptr)}};
  {
    std::lock_guard kept(taken().mutex);
    // Stored before the main window is told, so that it finds the meeting when it asks. A meeting
    // not yet collected is replaced.
    taken().taken = std::move(value);
  }
  pill::show_main_window(app);
  (void)app.emit_to("main", "meeting-take", nullptr);
}

void dismiss_meeting(shell::App& app, std::uint64_t id) {
  std::unique_lock lock(offers().mutex);
  if (take_offer(id)) pill::set_pill_clickable(app, false);
}

json::Value collect_taken_meeting() {
  std::lock_guard lock(taken().mutex);
  std::optional<json::Value> value = std::move(taken().taken);
  taken().taken.reset();
  return value ? std::move(*value) : json::Value(nullptr);
}

}  // namespace tirnel::meetings
