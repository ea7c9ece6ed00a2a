#pragma once
// Meetings as Markdown files in "Tirnel Notes" of the user's Documents folder: one meeting
// beside the others, or all of them in a dated folder of their own.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "notes/note.h"
#include "runtime/clock.h"
#include "runtime/error.h"

namespace tirnel::notes {

struct MarkdownFile {
  std::string name;  // "{local date stamp} {cleaned title}.md"
  std::string text;
};

// The title with only letters, digits, blanks, "-" and "_" kept, trimmed of blanks: a file
// name part that holds no separator nor any character a file system refuses.
std::string clean_title(std::string_view title);

// The note's file name and Markdown text: its notes, the user's typed notes, the questions
// and the labelled transcript. A title too long for a file name is cut to fit.
MarkdownFile write_markdown(const Note& note);

// `documents` joined with "Tirnel Notes", created with its parents when missing.
runtime::Result<std::filesystem::path> export_folder(const std::filesystem::path& documents);

// Writes the meeting's file into `folder`, replacing one of the same name; gives its path.
runtime::Result<std::filesystem::path> export_note(const std::filesystem::path& folder, const Note& note);

struct ExportedNotes {
  std::size_t count = 0;
  std::filesystem::path folder;
};

// Writes every readable note of `notes_folder` that a retention of `notes_days` keeps (all
// without one) into "All notes {local stamp}" inside `folder`; stops at the first failed
// write, and at a note file that could not be read for the moment (no descriptor or memory to
// spare, an input/output error), which is not left out as if it held no note. `stamp` is the
// export's moment, local time.
runtime::Result<ExportedNotes> export_all_notes(const std::filesystem::path& notes_folder,
                                                const std::filesystem::path& folder, runtime::WallTime stamp,
                                                std::optional<std::uint32_t> notes_days);

}  // namespace tirnel::notes
