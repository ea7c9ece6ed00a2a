#include "notes/prune.h"

#include <fmt/core.h>

#include <algorithm>

#include "notes/note_files.h"
#include "notes/store.h"
#include "runtime/clock.h"
#include "runtime/log.h"

namespace tirnel::notes {

namespace {

std::uint64_t retained_days(std::uint32_t notes_days) { return std::max<std::uint32_t>(notes_days, 1); }

}  // namespace

bool created_before_retention(std::uint64_t id, std::uint32_t notes_days, std::uint64_t now) {
  constexpr std::uint64_t kDayMillis = 86'400'000;
  const std::uint64_t reach = retained_days(notes_days) * kDayMillis;
  const std::uint64_t oldest_kept = now > reach ? now - reach : 0;
  return id < oldest_kept;
}

void prune_old_notes(const std::filesystem::path& data_folder, std::uint32_t notes_days) {
  const std::uint64_t days = retained_days(notes_days);
  const std::uint64_t now = runtime::now_millis();
  // A data folder that is gone (removed while a pruning was on its way) is not made again.
  for (const auto& file : list_note_files(existing_notes_dir(data_folder))) {
    const auto past = [&] {
      bool past = false;
      view_note_file(file, [&](const NoteView& note) { past = past_retention(note, notes_days, now); });
      return past;
    };
    if (!past()) continue;
    // Asked again under the save lock: Keep pressed since the first look keeps the note.
    const auto removed = remove_note_file_if(data_folder, file, past);
    if (!removed) {
      runtime::log(fmt::format("notes: couldn't remove {}: {}", file.filename().string(), removed.error()));
    } else if (*removed) {
      runtime::log(fmt::format("notes: removed a note older than {} days", days));
    }
  }
}

}  // namespace tirnel::notes
