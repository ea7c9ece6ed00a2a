/*
 * Turns a note's recorded lines into labelled text, posts it with the meeting's context and a
 * template, and puts the answer into the note. write_notes drives this: it builds the request from
 * the note in memory and the current settings, waits for the service, then applies the answer once
 * to the caller's note and once to the stored one through change_note. The usage accounting at the
 * end is separate and shares only the app state.
 */
#include "notes/writer.h"

#include <chrono>

#include <fmt/format.h>

#include "cloud/answer_members.h"
#include "cloud/sender.h"
#include "cloud/sentences.h"
#include "json/writer.h"
#include "notes/followups.h"
#include "notes/notes_request.h"
#include "notes/store.h"
#include "runtime/local_time.h"
#include "settings/usage.h"
#include "shell/app.h"
#include "shell/paths.h"
#include "state/app_state.h"

namespace tirnel::notes {
namespace {

constexpr std::string_view kCouldNotWrite = "Couldn't write the notes. Try again.";

// `speaker` counts only for lines that are not "me". The label also decides where a run ends, so
// speaker 1 followed by speaker 2 starts a new text line.
std::string transcript_label(const Line& line) {
  if (line.who == "me") return "Me";
  if (line.speaker) return fmt::format("Them (speaker {})", *line.speaker);
  return "Them";
}

// An absent member becomes null, so the request carries the same keys for every note.
json::Value context_member(const json::Value& context, std::string_view key) {
  const json::Value* found = cloud::member(context, key);
  return found ? *found : json::Value(nullptr);
}

}  // namespace

std::string transcript_text(const std::vector<Line>& lines) {
  std::string text;
  std::string run_label;
  for (const Line& line : lines) {
    std::string label = transcript_label(line);
    if (!text.empty() && label == run_label) {
      text += ' ';
    } else {
      if (!text.empty()) text += '\n';
      // The time is that of the run's first line. Minutes do not roll over into hours: `at` =
      // 3,725,000 gives 62 and 3,725 % 60 = 5, so "[62:05]".
      text += fmt::format("[{:02}:{:02}] {}: ", line.at / 60'000, line.at / 1'000 % 60, label);
      run_label = std::move(label);
    }
    text += line.text;
  }
  return text;
}

NoteDay note_day(std::uint64_t id) {
  using namespace std::chrono;
  const std::uint64_t seconds = id / 1'000;
  // Compared in whole seconds before the time point is built, since a larger count would overflow
  // the clock's own unit.
  if (seconds > static_cast<std::uint64_t>(duration_cast<std::chrono::seconds>(runtime::WallTime::max().time_since_epoch()).count())) {
    return {};
  }
  const runtime::WallTime at{std::chrono::seconds(seconds)};
  // The trip through an integer drops the leading zero of "%d": "05" becomes "5".
  const std::string day_of_month = std::to_string(std::stoi(runtime::format_local_minute(at, "%d")));
  return {runtime::format_local_minute(at, "%A, %B ") + day_of_month + runtime::format_local_minute(at, ", %Y"),
          runtime::format_local_minute(at, "%Y-%m-%dT%H:%M")};
}

boost::asio::awaitable<runtime::Status> write_notes(shell::App& app, Note& note, json::Value template_) {
  if (!note.permit) co_return runtime::fail(std::string(kCannotRewrite));
  auto state = app.state<state::AppState>();
  const settings::Settings settings = state->settings.copy();
  const NoteDay day = note.kind == "upload" ? NoteDay{} : note_day(note.id);
  json::Value context{{"me", settings.display_name},
                      {"attendees", context_member(note.context, "attendees")},
                      {"typed", context_member(note.context, "typed")},
                      {"event", context_member(note.context, "event")},
                      {"file", context_member(note.context, "file")},
                      {"date", day.date},
                      {"day", day.day},
                      {"vocabulary", settings.vocabulary}};
  // `template_` is copied here, not moved, because write_up still needs it after the answer.
  json::Value body{{"permit", *note.permit},
                   {"transcript", transcript_text(note.lines)},
                   {"template", template_},
                   {"kind", note.kind},
                   {"context", std::move(context)}};
  auto answer = co_await post_notes_json(state->http, "/v1/notes", std::move(body), 0, cloud::call_timeouts().notes_writer);
  if (!answer) co_return runtime::fail(std::string(cloud::kUnreachable));
  const json::Value& value = answer->value;
  if (answer->status < 200 || answer->status > 299) {
    co_return runtime::fail(cloud::string_member(value, "error").value_or(std::string(kCouldNotWrite)));
  }
  const json::Value* fresh = cloud::member(value, "followups");
  const json::Value followups = fresh ? *fresh : json::Value(nullptr);
  const std::string notes = cloud::string_member(value, "notes").value_or("");
  const std::string title = cloud::string_member(value, "title").value_or("Notes");
  // Only what the writer wrote: a question, a share, Keep or a sync's download stored while it
  // wrote stays, and the marks on the follow-ups are those stored now.
  const auto write_up = [&](Note& target) {
    // The target's own follow-ups go in with the new ones, so this must read them before they are
    // replaced.
    target.followups = parse_followups(target.followups, followups);
    target.notes = notes;
    target.title = title;
    target.template_ = template_;
    return runtime::Status();
  };
  (void)write_up(note);
  // The default rules apply: `updated` is stamped and the upload queued. A note deleted during the
  // wait ends here with kNoteDeleted.
  auto stored = change_note(shell::app_data_folder(app), note.id, write_up);
  if (!stored) co_return runtime::fail(stored.take_error());
  note = std::move(*stored);
  co_return runtime::Status();
}

void add_meeting_usage(shell::App& app, std::string_view kind, std::uint64_t seconds) {
  if (seconds == 0) return;
  auto state = app.state<state::AppState>();
  // The whole meeting counts for the local day of this call, even if it began before midnight.
  const std::string today = runtime::local_date(runtime::clock().wall_now());
  settings::Usage copy;
  {
    auto usage = state->usage.lock();
    settings::add_meeting_seconds(*usage, today, kind, static_cast<double>(seconds));
    (void)state::store_usage(*state, *usage);
    // Copied under the lock so that the event is built and sent after the lock is released.
    copy = *usage;
  }
  (void)app.emit_to("main", "usage", json::to_ordered(copy));
}

}  // namespace tirnel::notes
