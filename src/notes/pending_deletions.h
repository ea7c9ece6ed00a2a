#pragma once
// The meetings deleted on this PC whose cloud copy may still be there. Each stays listed in the
// data folder until the cloud confirms its deletion or answers that it has no such meeting, so
// that a sync does not bring the meeting back, and its deletion is sent again after a failed
// request, a quit or a time offline. Each is kept with the workspace it was deleted in, whose
// cloud holds the copy.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace tirnel::notes {

class PendingDeletions {
 public:
  // The most kept; beyond them the oldest is forgotten (its copy may then come back).
  static constexpr std::size_t most = 1000;

  // Reads the list and holds it while it lives, one holder at a time in the process: what
  // is decided from it stays true until the holder lets it go.
  explicit PendingDeletions(std::filesystem::path data_folder);

  bool holds(std::uint64_t id) const;
  std::set<std::uint64_t> ids() const;
  // The ids deleted while `workspace` was selected.
  std::vector<std::uint64_t> of_workspace(std::uint64_t workspace) const;
  std::optional<std::uint64_t> workspace_of(std::uint64_t id) const;

  // Each writes the list at once; a failed write is only logged.
  void add(std::uint64_t id, std::uint64_t workspace);
  void remove(std::uint64_t id);

 private:
  struct Entry {
    std::uint64_t id = 0;
    std::uint64_t workspace = 0;
  };
  void write() const;

  std::unique_lock<std::mutex> lock_;
  std::filesystem::path data_folder_;
  std::vector<Entry> entries_;  // oldest first
};

// Hands every deletion still pending for the selected workspace to the cloud side: at start,
// and at each sync.
void send_pending_deletions(const std::filesystem::path& data_folder);

}  // namespace tirnel::notes
