#pragma once
// The cloud copies that a sync left in the cloud because the retention would remove them
// here, each with the `updatedAt` it was listed with: while the listing says the same, the
// copy is not downloaded again only to be dropped once more.

#include <cstdint>
#include <filesystem>
#include <map>

#include "notes/sync.h"
#include "runtime/error.h"

namespace tirnel::notes {

class DroppedCopies {
 public:
  // What the last sync in `data_folder` remembered; nothing when the file is missing or broken.
  // Error: a sentence saying why it could not be read for the moment (sync_memory.h).
  static runtime::Result<DroppedCopies> read(const std::filesystem::path& data_folder);

  // Whether `listed` is the very copy that was dropped and the retention still removes it
  // (a longer retention brings it back).
  bool still_dropped(const ListedMeeting& listed, std::uint32_t notes_days, std::uint64_t now) const;

  void remember(const ListedMeeting& listed);
  // What the cloud no longer lists is forgotten, so the file holds no more than the listing.
  void keep_only(const std::map<std::uint64_t, std::uint64_t>& listed);

  // Writes the file when anything changed; a failure is only logged (the copies then cost
  // one more download).
  void write(const std::filesystem::path& data_folder) const;

 private:
  std::map<std::uint64_t, std::uint64_t> updated_at_;  // id to the listed `updatedAt`
  bool changed_ = false;
};

}  // namespace tirnel::notes
