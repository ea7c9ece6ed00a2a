#pragma once
// The meeting store: one `{id}.json` per note in the "notes" folder of the data
// folder. It holds nothing in memory; every call reads what it needs then.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "notes/note.h"
#include "runtime/error.h"

namespace tirnel::notes {

// The notes folder of `data_folder`, created (with its parents) when missing; a
// failure to create it shows in the file access that follows.
std::filesystem::path notes_dir(const std::filesystem::path& data_folder);
// The same folder, left as it is: for a reader that has nothing to do where it is missing.
std::filesystem::path existing_notes_dir(const std::filesystem::path& data_folder);

// What a save of a meeting deleted on this PC answers: work that loaded it before the
// deletion ends with this, having written nothing.
inline constexpr std::string_view kNoteDeleted = "That note was deleted.";

// What work on a note answers when the note's file could not be read for the moment (no
// descriptor or memory to spare, an input/output error): `why` in a sentence that asks for a
// new try. Nothing was written.
std::string note_unreadable_now(const std::string& why);

// Writes the note to `{id}.json` through `{id}.tmp` and a rename, so a reader sees
// the old or the new file whole. Saves are serialized with each other and with deletions.
// `updated` is left as it is. Error: kNoteDeleted for a meeting deleted here, the sentence of a
// list of deleted meetings that could not be read for the moment, else the system's
// description of the failed write or rename.
runtime::Status save_note(const std::filesystem::path& data_folder, const Note& note);

// Removes the `{id}.tmp` files of saves that were cut off with the program, which no save
// comes back for: those last written more than ten minutes ago. To be called at start,
// before any note is saved. Gives how many went.
std::size_t remove_interrupted_saves(const std::filesystem::path& data_folder);

// Stamps `updated` with the current time, saves the note and queues its upload ahead of a
// sync's. Nothing is queued when the save fails (kNoteDeleted included).
runtime::Status store_note(const std::filesystem::path& data_folder, Note& note);

// One piece of work's own change of a note (its answer, its share, a mark, the recording),
// made to the note as it is stored when the change comes: what other work stored meanwhile
// stays. A failure it gives is the answer, and nothing is written.
using NoteChange = std::function<runtime::Status(Note&)>;

struct ChangeRules {
  // As store_note: `updated` stamped and the upload queued; else as save_note.
  bool stamped = true;
  // A note that is not there or can't be used is made anew, with only its id, for the change;
  // else the reader's error ("That note is gone.") is the answer. A note whose read failed for
  // the moment is never made anew: its sentence (note_unreadable_now) is the answer.
  bool anew_when_unreadable = false;
};

// Reads note `id`, applies `change` and saves the result, all under the lock that saves and
// deletions take, so no save of the same note falls between the reading and the writing.
// Gives the note as written. Error: kNoteDeleted for a meeting deleted here, the reader's (as
// notes_get's), the change's or the write's.
runtime::Result<Note> change_note(const std::filesystem::path& data_folder, std::uint64_t id, const NoteChange& change,
                                  ChangeRules rules = {});

// A recording's change: everything `recorded` holds, but for what work on the stored note sets
// (the written notes and follow-ups, the questions, the share, Keep), which stays as stored.
NoteChange recording_change(Note recorded);

// Saves `note` as save_note does, only when `wanted`, asked under the save lock with the note
// stored now (nullptr when there is none, or none that can be used), says so; `wanted` may still
// amend `note`. Gives whether it was saved. Error: as save_note's, or note_unreadable_now's
// sentence when the stored note's read failed for the moment, which nothing may take for none.
runtime::Result<bool> save_note_if(const std::filesystem::path& data_folder, Note& note,
                                   const std::function<bool(Note& note, const Note* stored)>& wanted);

// Removes `file`, a note file of the notes folder, when `still_wanted`, asked under the save
// lock, says so: a change stored meanwhile (Keep) is seen. Gives whether it went. Error:
// `still_wanted`'s, the system's description of a failed removal, or the list of deleted
// meetings that can't be read.
runtime::Result<bool> remove_note_file_if(const std::filesystem::path& data_folder, const std::filesystem::path& file,
                                          const std::function<runtime::Result<bool>()>& still_wanted);

// Removes note `id`, which another PC deleted at `deleted_at`, when the note as stored now, read
// under the save lock, is not newer: a change stored since the caller's own look (Keep, a
// question) stays, and goes up in its turn. Gives whether it went. Error: note_unreadable_now's
// sentence, or as remove_note_file_if's.
runtime::Result<bool> remove_note_deleted_elsewhere(const std::filesystem::path& data_folder, std::uint64_t id,
                                                    std::uint64_t deleted_at);

// Whether meeting `id` was deleted on this PC.
bool was_deleted_here(const std::filesystem::path& data_folder, std::uint64_t id);

// The note stored as `{id}.json`. "That note is gone." when it is missing, unusable (too large,
// no regular file) or not UTF-8 text; the reader's description when it is not a valid note;
// note_unreadable_now's sentence when its read failed for the moment.
runtime::Result<Note> notes_get(const std::filesystem::path& data_folder, std::uint64_t id);

// Every readable note of the folder as an item of the meetings view's list, newest first:
// {id, keep, kind, seconds, template (its `name`, or null), title}. With a retention of
// `notes_days`, a note that the next pruning removes is left out already. Each file is read
// once, into a view of the parse; never fails.
nlohmann::json notes_list(const std::filesystem::path& data_folder, std::optional<std::uint32_t> notes_days);

// Sets the note's `keep` mark and stores it.
runtime::Status notes_keep(const std::filesystem::path& data_folder, std::uint64_t id, bool keep);

// Deletes `{id}.json`, keeps the meeting among the deleted ones (deleted_meetings.h) and starts
// the deletion of its cloud copy. Error: the system's description (a missing file included), or
// the sentence of a list of deleted meetings that could not be read for the moment; then the
// note stays and the cloud is not asked.
runtime::Status notes_delete(const std::filesystem::path& data_folder, std::uint64_t id);

// Sets the `done` and/or `added` mark of follow-up `index` and stores the note.
// "That follow-up is gone." when there is no such follow-up.
runtime::Status notes_followup(const std::filesystem::path& data_folder, std::uint64_t id, std::size_t index,
                               std::optional<bool> done, std::optional<bool> added);

// Every readable note of the folder by its `id`; a later file with the same id wins. Error: the
// system's description of a folder that could not be listed, or note_unreadable_now's sentence
// for a note that could not be read for the moment, which a sync must not take for a note this PC
// lacks.
runtime::Result<std::map<std::uint64_t, Note>> read_local_notes(const std::filesystem::path& data_folder);

}  // namespace tirnel::notes
