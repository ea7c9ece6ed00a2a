#pragma once
// The one meeting offer that can be on show in the pill, and the meeting the user took from
// it, kept until the main window collects it to start notes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "calendar/calendar_event.h"
#include "json/node.h"
#include "meetings/detect_meetings.h"
#include "runtime/clock.h"
#include "shell/app.h"

namespace tirnel::meetings {

struct MeetingOffer {
  std::optional<std::string> app;  // the detected app's `app`; none for a calendar event alone
  std::optional<calendar::CalendarEvent> event;
  runtime::SteadyTime offered_at;
  std::uint64_t id = 0;  // the offer's wall-clock time, Unix milliseconds
};

// Shows the offer ("detected" or "starting") in the pill, in place of any offer on show.
void offer_meeting(shell::App& app, std::string_view kind, const std::optional<DetectedApp>& detected,
                   const std::optional<calendar::CalendarEvent>& event);

// Withdraws the offer on show; with none, nothing is sent.
void show_meeting_end(shell::App& app);

// A copy of the offer on show, if any.
std::optional<MeetingOffer> offer_on_show();

// The pill's answers, on the event-loop thread. An id other than the offer on show's
// changes nothing. Taking keeps {event} for the main window, shows it and tells it.
void take_meeting(shell::App& app, std::uint64_t id);
void dismiss_meeting(shell::App& app, std::uint64_t id);

// The taken meeting {event: the event or null}, once; null when nothing was taken since.
json::Value collect_taken_meeting();

}  // namespace tirnel::meetings
