#pragma once
// The notes writer: the service writes a meeting's notes, title and follow-ups from its
// transcript, shaped by a template; and the accounting of a finished meeting in the usage.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "json/node.h"
#include "notes/note.h"
#include "runtime/error.h"

namespace tirnel::shell {
class App;
}

namespace tirnel::notes {

inline constexpr std::string_view kCannotRewrite = "These notes can't be rewritten anymore.";

// The transcript as the service reads it: runs of lines with the same speaker, one text line
// each, "[mm:ss] Label: text" with the run's texts joined by a blank.
std::string transcript_text(const std::vector<Line>& lines);

// The `date` and `day` of a note created at `id` (ms since the Unix epoch), in local time;
// both empty when the id lies beyond the calendar.
struct NoteDay {
  std::string date;  // "Wednesday, December 16, 2026"
  std::string day;   // "2026-12-16T09:30"
};
NoteDay note_day(std::uint64_t id);

// Has the notes written with `template_` from `note`'s transcript and stores them, with the
// title, the follow-ups and the template, into the note as it is stored when they come;
// `note` becomes that note. The note in memory keeps what the writer returned even when
// storing it fails.
boost::asio::awaitable<runtime::Status> write_notes(shell::App& app, Note& note, json::Value template_);

// Adds a finished meeting's seconds to today's usage, writes it and tells the main window.
void add_meeting_usage(shell::App& app, std::string_view kind, std::uint64_t seconds);

}  // namespace tirnel::notes
