#include "notes/prune.h"

#include <fmt/core.h>

#include <algorithm>
#include <system_error>

#include "notes/note_files.h"
#include "notes/store.h"
#include "runtime/clock.h"
#include "runtime/log.h"

namespace tirnel::notes {

void prune_old_notes(const std::filesystem::path& data_folder, std::uint32_t notes_days) {
  constexpr std::uint64_t kDayMillis = 86'400'000;
  const std::uint64_t days = std::max<std::uint32_t>(notes_days, 1);
  const std::uint64_t now = runtime::now_millis();
  const std::uint64_t reach = days * kDayMillis;
  const std::uint64_t oldest_kept = now > reach ? now - reach : 0;
  for (const auto& file : list_note_files(notes_dir(data_folder))) {
    auto note = read_note_file(file);
    if (!note || note->keep || note->id >= oldest_kept) continue;
    std::error_code error;
    if (std::filesystem::remove(file, error)) {
      runtime::log(fmt::format("notes: removed a note older than {} days", days));
    } else if (error) {
      runtime::log(fmt::format("notes: couldn't remove {}: {}", file.filename().string(), error.message()));
    }
  }
}

}  // namespace tirnel::notes
