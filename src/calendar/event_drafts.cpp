/*
 * Hands an event over to a calendar the user works in, without saving it there. draft_event
 * settles the range, asks for the mail client and picks one of three ways from its name. The two
 * web ways build a URL, with local_text writing the times, and pass it to open_page. The file way
 * needs a private folder, a new uid and the finished file, in that order, before it opens
 * anything, and a failure at one step ends the draft with an error.
 */
#include "calendar/event_drafts.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <date/tz.h>
#include <fmt/format.h>

#include "actions/email.h"
#include "calendar/form_encoding.h"
#include "calendar/ics_writer.h"
#include "runtime/atomic_file.h"
#include "runtime/files.h"
#include "runtime/local_time.h"
#include "state/app_state.h"

namespace tirnel::calendar {
namespace {

constexpr std::string_view kOutlookWeb = "https://outlook.office.com";
constexpr std::string_view kGoogleCalendarWeb = "https://calendar.google.com";

// A date or a local time of the range in `pattern`: the day and the next for an all-day event.
std::string local_text(const EventRange& range, bool end, const date::time_zone& zone, const char* timed_pattern,
                       const char* day_pattern) {
  // Timed ranges hold UTC instants, so they are moved into the zone before printing: 07:30 UTC at
  // an offset of +02:00 prints as 09:30. All-day ranges hold plain calendar days and take no part
  // in zone shifts.
  if (const auto* timed = std::get_if<TimedRange>(&range)) {
    return date::format(timed_pattern, date::make_zoned(&zone, end ? timed->end : timed->start));
  }
  const auto& all_day = std::get<AllDayRange>(range);
  return date::format(day_pattern, date::sys_days(end ? all_day.next_day : all_day.day));
}

runtime::Result<std::string> open_page(shell::App& app, const std::string& url, std::string_view opened) {
  if (runtime::Status shown = app.open(url); !shown) return runtime::fail(shown.take_error());
  return std::string(opened);
}

runtime::Result<std::string> open_event_file(shell::App& app, const settings::NewEvent& event, const EventRange& range) {
  const std::shared_ptr<state::AppState> state = app.state<state::AppState>();
  if (!state) return runtime::fail(std::string("Couldn't open your calendar app."));
  auto folder = event_file_folder(state->data_dir);
  if (!folder) return runtime::fail(folder.take_error());
  auto uid = new_event_uid();
  if (!uid) return runtime::fail(uid.take_error());
  // The name is fixed, so each draft takes the place of the one before it.
  const std::filesystem::path file = *folder / kEventFileName;
  // A new file renamed into place: whatever was at the name before is replaced, never written through.
  if (runtime::Status written = runtime::replace_file(file, build_ics(event, range, *uid), {.synced = false}); !written) {
    return runtime::fail(written.take_error());
  }
  // A failure to open is reported with one fixed text here, while open_page passes on the error it
  // got.
  if (!app.open(file.string())) return runtime::fail(std::string("Couldn't open your calendar app."));
  return std::string("✓ Opened in your calendar. Check it and save");
}

}  // namespace

std::string outlook_draft_url(const settings::NewEvent& event, const EventRange& range, const date::time_zone& zone) {
  const bool all_day = std::holds_alternative<AllDayRange>(range);
  // The times must go through form_encode because %Ez writes an offset with a sign: +02:00 becomes
  // %2B02%3A00, while a bare plus would be read as a space. The offset ties each timed value to
  // one instant.
  return fmt::format("{}/calendar/deeplink/compose?{}&allday={}&{}", kOutlookWeb,
                     form_encode({{"subject", event.title},
                                  {"startdt", local_text(range, false, zone, "%Y-%m-%dT%H:%M:%S%Ez", "%Y-%m-%d")},
                                  {"enddt", local_text(range, true, zone, "%Y-%m-%dT%H:%M:%S%Ez", "%Y-%m-%d")}}),
                     all_day ? "true" : "false", form_encode({{"body", event.notes}, {"location", event.location}}));
}

std::string google_draft_url(const settings::NewEvent& event, const EventRange& range, const date::time_zone& zone) {
  // The slash between the two times stays outside form_encode, which would turn it into %2F. The
  // times are only digits and a T, so they need no encoding. They carry no offset and are plain
  // clock times of the zone: 09:30 is written as T093000.
  return fmt::format("{}/calendar/render?{}&dates={}/{}&{}", kGoogleCalendarWeb,
                     form_encode({{"action", "TEMPLATE"}, {"text", event.title}}),
                     local_text(range, false, zone, "%Y%m%dT%H%M%S", "%Y%m%d"),
                     local_text(range, true, zone, "%Y%m%dT%H%M%S", "%Y%m%d"),
                     form_encode({{"details", event.notes}, {"location", event.location}}));
}

runtime::Result<std::filesystem::path> event_file_folder(const std::filesystem::path& data_folder) {
  const std::filesystem::path folder = data_folder / "drafts";
  if (runtime::Status made = runtime::create_private_folders(folder); !made) return runtime::fail(made.take_error());
  // Only a real folder of the user's own, shut to everyone else, holds what a calendar app reads.
  struct stat info {};
  // lstat looks at the name itself, so a symbolic link shows up as a link and fails the directory
  // test below, even when it points to a folder.
  if (::lstat(folder.c_str(), &info) != 0) return runtime::fail(std::string(std::strerror(errno)));
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
    return runtime::fail(fmt::format("{} is not a folder of yours alone.", folder.string()));
  }
  // 077 picks the permission bits of group and others: 0755 leaves 055 and is tightened to 0700,
  // while 0700 leaves 0 and needs no chmod.
  if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) {
    return runtime::fail(std::string(std::strerror(errno)));
  }
  return folder;
}

runtime::Result<std::string> draft_event(shell::App& app, const settings::NewEvent& event) {
  // The range comes first, so an event with an unusable time fails before any page or file is
  // opened.
  auto range = event_range(event);
  if (!range) return runtime::fail(range.take_error());
  const std::string client = actions::email_client(app, "");
  if (client == "outlook") {
    return open_page(app, outlook_draft_url(event, *range, runtime::local_zone()),
                     "✓ Opened in Outlook. Check it and save");
  }
  if (client == "gmail") {
    return open_page(app, google_draft_url(event, *range, runtime::local_zone()),
                     "✓ Opened in Google Calendar. Check it and save");
  }
  // Any other client name ends up here, so no name is an error.
  return open_event_file(app, event, *range);
}

}  // namespace tirnel::calendar
