#pragma once
// An event the connected calendars can't take, drafted for the user to check and save: a
// prefilled Outlook on the web or Google Calendar page, or an iCalendar file opened with the
// PC's calendar application.

#include <filesystem>
#include <string>
#include <string_view>

#include "calendar/event_range.h"
#include "runtime/error.h"
#include "settings/new_event.h"
#include "shell/app.h"

namespace tirnel::calendar {

inline constexpr std::string_view kEventFileName = "Tirnel event.ics";

// The compose pages, their times in `zone`.
std::string outlook_draft_url(const settings::NewEvent& event, const EventRange& range, const date::time_zone& zone);
std::string google_draft_url(const settings::NewEvent& event, const EventRange& range, const date::time_zone& zone);

// Where the file draft goes: a folder of the data folder that only the user may enter, made
// so (or the failure) when it is not yet.
runtime::Result<std::filesystem::path> event_file_folder(const std::filesystem::path& data_folder);

// Drafts the event in the mail client's calendar (Outlook or Google), or as the file for
// any other; the success text to show, or the failure text.
runtime::Result<std::string> draft_event(shell::App& app, const settings::NewEvent& event);

}  // namespace tirnel::calendar
