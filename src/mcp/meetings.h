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
#include "runtime/kept_file.h"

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

// Thrown by the readers of the notes folder when the process ran short while reading it (no
// descriptor or memory to spare), or when the folder could not be listed for the moment: the
// call then answers with its message, not with the meetings that could be read as if they were
// all. The rest of the folder is not read.
class UnreadableMeeting : public std::runtime_error {
 public:
  explicit UnreadableMeeting(const std::string& why);
};

// A meeting file that a call leaves out: its read failed for the moment for what befell that one
// file (an input/output error, as of a bad sector). The others are served, and the answer
// names this one, so that it is not taken for a whole one.
struct LeftOut {
  std::string file;                 // its name in the folder
  std::optional<std::uint64_t> id;  // the meeting's, when the name is `{id}.json`
  std::string why;                  // the system's description
};

// The LeftOut of `file` for a read that failed for the moment; throws UnreadableMeeting for a
// shortage.
LeftOut left_out_of(const std::filesystem::path& file, const runtime::KeptRead& failed);

// The note files of `notes_folder` (notes/note_files.h); none when it is missing, and none when
// it is no folder or may not be read, which goes to the log (once while the reason stays the
// same). Throws UnreadableMeeting when it can't be listed for the moment.
std::vector<std::filesystem::path> listed_note_files(const std::filesystem::path& notes_folder);

// The retention in force now for the data folder holding `notes_folder`.
Retention retention_of(const std::filesystem::path& notes_folder);

// What one folder entry gives a call: its note, when it is a readable `.json` note that is a
// meeting the retention keeps, or why it was left out; neither for any other entry.
struct MeetingEntry {
  std::optional<notes::Note> meeting;
  std::optional<LeftOut> left_out;
};
// Throws UnreadableMeeting.
MeetingEntry read_meeting_entry(const std::filesystem::path& entry, const Retention& retention = {});

// Every meeting of `notes_folder` that the retention keeps, newest first (equal ids in listing
// order), and the files left out, in listing order.
struct Meetings {
  std::vector<notes::Note> notes;
  std::vector<LeftOut> left_out;
};
// The files are read on as many threads as this process may run on. Throws UnreadableMeeting.
Meetings load_meetings(const std::filesystem::path& notes_folder, const Retention& retention = {});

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
