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

// Takes the offer out when it is the one with `id`, so that it is added once at most; none
// when another offer or none stands.
std::optional<settings::NewEvent> take_offered_event(std::uint64_t id);

// Withdraws the offer with `id`, after which the pill lets clicks through again; another
// offer stays.
void dismiss_offered_event(shell::App& app, std::uint64_t id);

}  // namespace tirnel::calendar
