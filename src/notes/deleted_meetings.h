#pragma once
// The meetings deleted on this PC, kept in the data folder so that no work on this PC brings
// one back: not a Rewrite, a question or a share that loaded it before, not the recording or
// the notes of a stopped meeting, not a sync's download, whichever workspace's cloud it comes
// from, and not after a restart. Each is kept with the workspace it was deleted in, whose cloud
// holds the copy; it waits there until that cloud confirms the deletion or answers that it has
// no such meeting, so that its deletion is sent again after a failed request, a quit or a time
// offline. Once confirmed it stays listed, among the newest `most_confirmed`, as deleted here.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "runtime/error.h"

namespace tirnel::notes {

class DeletedMeetings {
 public:
  // The most waiting for their cloud deletion; beyond them the oldest is forgotten (its copy
  // may then come back).
  static constexpr std::size_t most_waiting = 1000;
  // The most kept once confirmed; beyond them the oldest confirmed is forgotten.
  static constexpr std::size_t most_confirmed = 5000;

  // Reads the list and holds it while it lives, one holder at a time in the process: what
  // is decided from it stays true until the holder lets it go. A save of a note holds it
  // across its write, so a deletion lands either before the check (and the save is refused)
  // or after the write (and removes what was written). A list that is itself unusable is kept
  // aside and read as empty (sync_memory.h). Error: a sentence naming the list and why it
  // could not be read for the moment (no descriptor or memory to spare, an input/output error):
  // then nothing may be decided from it, and it stays as it is for the next try.
  static runtime::Result<DeletedMeetings> read(std::filesystem::path data_folder);

  // Whether the meeting was deleted on this PC, confirmed or not.
  bool holds(std::uint64_t id) const;
  // Every id deleted here.
  std::set<std::uint64_t> ids() const;
  // The ids whose cloud deletion is not confirmed yet.
  std::set<std::uint64_t> waiting() const;
  // The waiting ids deleted while `workspace` was selected.
  std::vector<std::uint64_t> waiting_in(std::uint64_t workspace) const;
  std::optional<std::uint64_t> workspace_of(std::uint64_t id) const;

  // Lists the meeting and writes the list at once. Error: the system's description of a failed
  // write, which leaves the list as it was, here and on the disk.
  runtime::Status add(std::uint64_t id, std::uint64_t workspace);
  // Takes back the listing of a meeting whose removal failed; a failed write is only logged.
  void withdraw(std::uint64_t id);
  // The cloud confirmed the deletion: it is no longer sent, and the meeting stays deleted here.
  // A failed write is only logged: the deletion is sent once more, and confirmed again.
  void confirm(std::uint64_t id);

 private:
  struct Entry {
    std::uint64_t id = 0;
    std::uint64_t workspace = 0;
    bool confirmed = false;
  };
  DeletedMeetings(std::unique_lock<std::mutex> lock, std::filesystem::path data_folder);
  // Forgets the oldest beyond the bounds; gives how many went.
  std::size_t trim();
  runtime::Status write() const;

  std::unique_lock<std::mutex> lock_;
  std::filesystem::path data_folder_;
  std::vector<Entry> entries_;  // oldest first
};

// Hands every deletion still waiting for the selected workspace to the cloud side: at start,
// and at each sync. A list that can't be read for the moment sends nothing, and says so in the
// log: the next sync sends them.
void send_pending_deletions(const std::filesystem::path& data_folder);

}  // namespace tirnel::notes
