#pragma once
// Age-based removal of stored notes, run by the periodic pruning pass and before the notes
// are listed; the sync does not bring back what it would remove.

#include <cstdint>
#include <filesystem>

#include "notes/note.h"

namespace tirnel::notes {

// Whether the note with this `id` (its creation time) was created more than
// max(`notes_days`, 1) days before `now` (Unix milliseconds).
bool created_before_retention(std::uint64_t id, std::uint32_t notes_days, std::uint64_t now);

// Whether the retention of `notes_days` removes `note` at `now` (Unix milliseconds): it was
// created more than max(`notes_days`, 1) days before and is not marked `keep`.
bool past_retention(const Note& note, std::uint32_t notes_days, std::uint64_t now);

// Deletes every note file whose note was created more than max(`notes_days`, 1)
// days ago and is not marked `keep`. Each removal and each failure is only logged.
void prune_old_notes(const std::filesystem::path& data_folder, std::uint32_t notes_days);

}  // namespace tirnel::notes
