/*
 * Keeps at most one offered event in a mutex-guarded slot and switches the pill's clickable state
 * along with it. The slot and the pill get the same id, and taking or dismissing needs that id, so
 * a call with an outdated one leaves a newer offer alone. The pill is called only after the lock
 * is released.
 */
#include "calendar/event_offer.h"

#include <mutex>

#include <fmt/format.h>

#include "pill/pill_update.h"
#include "pill/set_pill_clickable.h"
#include "runtime/clock.h"
#include "runtime/log.h"

namespace tirnel::calendar {
namespace {

struct OfferSlot {
  std::mutex mutex;
  std::optional<PendingEvent> offer;
};

OfferSlot& slot() {
  static OfferSlot slot;
  return slot;
}

}  // namespace

void offer_event(shell::App& app, settings::NewEvent event) {
  const std::uint64_t id = runtime::now_millis();
  runtime::log(fmt::format("calendar: offering an event ({})", event.start ? "timed" : "all day"));
  // The payload copies the event before the slot takes it by move; the other way round, the pill
  // would get a moved-from event.
  const pill::PillUpdate payload{.state = pill::PillState::event, .id = id, .event = event};
  {
    std::lock_guard lock(slot().mutex);
    slot().offer = PendingEvent{id, std::move(event)};
  }
  pill::post_pill_clickable(app, true);
  pill::update_pill(app, payload);
}

std::optional<PendingEvent> pending_event() {
  std::lock_guard lock(slot().mutex);
  return slot().offer;
}

std::optional<settings::NewEvent> take_offered_event(std::uint64_t id) {
  std::lock_guard lock(slot().mutex);
  if (!slot().offer || slot().offer->id != id) return std::nullopt;
  std::optional<settings::NewEvent> event = std::move(slot().offer->event);
  // Moving the event out leaves the optional filled, so it is reset to stop a second take.
  slot().offer.reset();
  return event;
}

void dismiss_offered_event(shell::App& app, std::uint64_t id) {
  if (take_offered_event(id)) pill::post_pill_clickable(app, false);
}

}  // namespace tirnel::calendar
