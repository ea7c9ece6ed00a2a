#pragma once
// The files of the notes folder: which entries hold notes, and reading one.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "notes/note.h"
#include "notes/note_view.h"
#include "runtime/error.h"
#include "runtime/files.h"
#include "runtime/kept_file.h"

namespace tirnel::notes {

// A note of a day-long meeting with its whole transcript is some MiB; a larger file is
// refused (and skipped like any unreadable one) rather than read into memory.
inline constexpr std::size_t max_note_file_size = std::size_t{256} << 20;

// Whether the file name's extension (after its last full stop) is exactly "json";
// ".json" alone has none.
bool has_note_extension(const std::filesystem::path& path);

// The `.json` entries of `folder` that are regular files (no links), in the order the folder
// lists them; none when it cannot be listed. Unreadable entries are skipped.
std::vector<std::filesystem::path> list_note_files(const std::filesystem::path& folder);
// The same, for a reader that must not take a folder it could not list for one without notes:
// none when it is missing; error, why it could not be listed otherwise, told as a file's read is
// (a path that is no folder or may not be read fails for what it is).
runtime::Result<std::vector<std::filesystem::path>, runtime::ReadFailure> list_note_files_or_failure(
    const std::filesystem::path& folder);

// The note held by a file; nothing when it cannot be read (runtime/kept_file.h), is larger
// than max_note_file_size, is not UTF-8 or does not parse.
std::optional<Note> read_note_file(const std::filesystem::path& path);

// Calls `use` with the view of the note a file holds while its texts live; false, without
// calling, for every file that read_note_file refuses.
bool view_note_file(const std::filesystem::path& path, const std::function<void(const NoteView&)>& use);

// The same two for a reader that must not take a file it could not read for the moment (no
// descriptor or memory to spare, an input/output error) for one without a note: error, such a
// read (runtime::KeptState::failed_for_now).
runtime::Result<std::optional<Note>, runtime::KeptRead> read_note_file_or_failure(const std::filesystem::path& path);
runtime::Result<bool, runtime::KeptRead> view_note_file_or_failure(const std::filesystem::path& path,
                                                                   const std::function<void(const NoteView&)>& use);

}  // namespace tirnel::notes
