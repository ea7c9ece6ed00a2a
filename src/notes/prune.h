#pragma once
// Age-based removal of stored notes, run by the pruning pass at start and then daily; the
// list leaves out what it would remove, and the sync does not bring it back.

#include <cstdint>
#include <filesystem>

#include "notes/note.h"

namespace tirnel::notes {

// Whether the note with this `id` (its creation time) was created more than
// max(`notes_days`, 1) days before `now` (Unix milliseconds).
bool created_before_retention(std::uint64_t id, std::uint32_t notes_days, std::uint64_t now);

// Whether the retention of `notes_days` removes `note` (a record or a view of one) at `now`
// (Unix milliseconds): it was created more than max(`notes_days`, 1) days before and is not
// marked `keep`.
template <class Text>
bool past_retention(const BasicNote<Text>& note, std::uint32_t notes_days, std::uint64_t now) {
  return !note.keep && created_before_retention(note.id, notes_days, now);
}

// Deletes every note file whose note was created more than max(`notes_days`, 1)
// days ago and is not marked `keep`. Each removal and each failure is only logged.
void prune_old_notes(const std::filesystem::path& data_folder, std::uint32_t notes_days);

}  // namespace tirnel::notes
