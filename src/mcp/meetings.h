#pragma once
// The meetings the tool server serves: every note file of the folder that has
// notes or a transcript, read afresh for every call.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "notes/note.h"
#include "notes/prune.h"

namespace tirnel::mcp {

// Whether a note read from the folder counts as a meeting: it has notes text or
// transcript lines (a record or a view).
template <class N>
bool is_meeting(const N& note) {
  return !note.notes.empty() || !note.lines.empty();
}

// What the retention of meeting notes has taken out of the user's view: none of it is served,
// also while its file waits for the program's pruning (or for the program to run at all).
struct Retention {
  std::optional<std::uint32_t> notes_days;  // none: nothing is past it
  std::uint64_t now = 0;                    // Unix milliseconds

  template <class N>
  bool removes(const N& note) const {
    return notes_days && notes::past_retention(note, *notes_days, now);
  }
};

// Thrown by the readers of the notes folder when a note file could not be read for the moment
// (no descriptor or memory to spare, an input/output error): the call then answers with its
// message, not with the meetings that could be read as if they were all. The rest of the
// folder is not read.
class UnreadableMeeting : public std::runtime_error {
 public:
  explicit UnreadableMeeting(const std::string& why);
};

// The note files of `notes_folder` (notes/note_files.h); none when it is missing. Throws
// UnreadableMeeting when it can't be listed.
std::vector<std::filesystem::path> listed_note_files(const std::filesystem::path& notes_folder);

// The retention in force now for the data folder holding `notes_folder`.
Retention retention_of(const std::filesystem::path& notes_folder);

// The note of one folder entry when it is a readable `.json` note that is a meeting the
// retention keeps; nothing otherwise. Throws UnreadableMeeting.
std::optional<notes::Note> read_meeting_entry(const std::filesystem::path& entry, const Retention& retention = {});

// Every meeting of `notes_folder` that the retention keeps, newest first (equal ids in
// listing order). The files are read on as many threads as this process may run on. Throws
// UnreadableMeeting.
std::vector<notes::Note> load_meetings(const std::filesystem::path& notes_folder, const Retention& retention = {});

// Frees the meetings a call read on every core when it goes out of scope: a million
// transcript lines take one core longer to free than all cores take to read them.
class MeetingsRelease {
 public:
  explicit MeetingsRelease(std::vector<notes::Note>& meetings) : meetings_(meetings) {}
  MeetingsRelease(const MeetingsRelease&) = delete;
  MeetingsRelease& operator=(const MeetingsRelease&) = delete;
  ~MeetingsRelease();

 private:
  std::vector<notes::Note>& meetings_;
};

}  // namespace tirnel::mcp
