#pragma once
// The one event offered in the pill, found in a dictation: kept until the user adds or
// dismisses it; a newer offer replaces it.

#include <cstdint>
#include <optional>

#include "settings/new_event.h"
#include "shell/app.h"

namespace tirnel::calendar {

struct PendingEvent {
  std::uint64_t id = 0;  // the offer's creation time, Unix milliseconds
  settings::NewEvent event;
};

// Keeps the event as the pending offer and shows it in the pill, which takes clicks while
// the offer stands. Never fails towards its caller.
void offer_event(shell::App& app, settings::NewEvent event);

// The offer standing now, if any.
std::optional<PendingEvent> pending_event();

}  // namespace tirnel::calendar
