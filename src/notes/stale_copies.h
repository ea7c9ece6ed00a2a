#pragma once
// The cloud copies that came down older than the listing they were listed under: the cloud's
// list had run ahead of the copy it hands out. Each is kept under its own `updated`, so the
// newer copy still wins once it is served; until then it is asked for again only when the
// listing changes, or when a growing wait has passed since it was last fetched.

#include <cstdint>
#include <filesystem>
#include <map>

#include "notes/sync.h"
#include "runtime/error.h"

namespace tirnel::notes {

class StaleCopies {
 public:
  // What the last sync in `data_folder` remembered; nothing when the file is missing or broken.
  // Error: a sentence saying why it could not be read for the moment (sync_memory.h).
  static runtime::Result<StaleCopies> read(const std::filesystem::path& data_folder);

  // Whether `listed` is worth fetching at `now`: it was not found stale under this listing,
  // or its wait has passed.
  bool due(const ListedMeeting& listed, std::uint64_t now) const;

  // A fetch of `listed` at `now` gave a copy older than the listing: its wait starts, or
  // doubles when the same listing was stale before.
  void remember(const ListedMeeting& listed, std::uint64_t now);
  // A fetch gave a copy as new as its listing.
  void forget(std::uint64_t id);
  // What the cloud no longer lists, or lists with another time, is forgotten.
  void keep_only(const std::map<std::uint64_t, std::uint64_t>& listed);

  // Writes the file when anything changed; a failure is only logged.
  void write(const std::filesystem::path& data_folder) const;

 private:
  struct Entry {
    std::uint64_t updated_at = 0;  // the listed `updatedAt` the stale copy came under
    std::uint64_t retry_at = 0;    // when it is worth fetching again, Unix milliseconds
    std::uint64_t wait = 0;        // the last wait, milliseconds
  };
  std::map<std::uint64_t, Entry> entries_;  // by id
  bool changed_ = false;
};

}  // namespace tirnel::notes
