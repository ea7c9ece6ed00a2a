/*
 * Keeps a list of meeting ids and their workspaces in a JSON file, read whole when a
 * PendingDeletions is constructed and rewritten whole after a change. A process-wide mutex is
 * taken before the read and held until the object is destroyed, so one holder's read, decision and
 * write can't interleave with another's. A thread that has one alive must not construct a second,
 * since the mutex isn't recursive.
 */
#include "notes/pending_deletions.h"

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cloud/selected_workspace.h"
#include "notes/meeting_cloud.h"
#include "notes/sync_memory.h"
#include "runtime/log.h"

namespace tirnel::notes {
namespace {

constexpr const char* file_name = "deleted-meetings.json";
constexpr std::string_view key = "deleted";

std::mutex& list_mutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

// A list this program wrote holds at most `most`; one that holds more (edited, or damaged
// into a long one) keeps its newest, so that each reading stays small.
PendingDeletions::PendingDeletions(std::filesystem::path data_folder)
    : lock_(list_mutex()), data_folder_(std::move(data_folder)) {
  // Of entries with the same id the first in the file wins, so `entries_` holds an id at most
  // once.
  std::unordered_set<std::uint64_t> seen;
  for (const nlohmann::json& entry : read_sync_memory(data_folder_ / file_name, key)) {
    if (!has_whole_numbers(entry, {"id", "workspace"})) continue;
    const std::uint64_t id = entry["id"].get<std::uint64_t>();
    if (seen.insert(id).second) entries_.push_back({id, entry["workspace"].get<std::uint64_t>()});
  }
  if (entries_.size() > most) {
    runtime::log(fmt::format("notes: {} meetings wait for their cloud deletion; the {} oldest are forgotten",
                             entries_.size(), entries_.size() - most));
    // New entries go to the back, so the front is oldest: of 1003 the first 3 go. The file itself
    // stays as it was until the next write.
    entries_.erase(entries_.begin(), entries_.end() - static_cast<std::ptrdiff_t>(most));
  }
}

bool PendingDeletions::holds(std::uint64_t id) const { return workspace_of(id).has_value(); }

std::set<std::uint64_t> PendingDeletions::ids() const {
  std::set<std::uint64_t> ids;
  for (const Entry& entry : entries_) ids.insert(entry.id);
  return ids;
}

std::vector<std::uint64_t> PendingDeletions::of_workspace(std::uint64_t workspace) const {
  std::vector<std::uint64_t> ids;
  for (const Entry& entry : entries_) {
    if (entry.workspace == workspace) ids.push_back(entry.id);
  }
  return ids;
}

std::optional<std::uint64_t> PendingDeletions::workspace_of(std::uint64_t id) const {
  const auto found = std::find_if(entries_.begin(), entries_.end(), [id](const Entry& entry) { return entry.id == id; });
  if (found == entries_.end()) return std::nullopt;
  return found->workspace;
}

void PendingDeletions::add(std::uint64_t id, std::uint64_t workspace) {
  // Added again, an id moves to the newest place with its new workspace, and a full list then
  // loses no other entry.
  std::erase_if(entries_, [id](const Entry& entry) { return entry.id == id; });
  if (entries_.size() >= most) {
    runtime::log("notes: too many meetings wait for their cloud deletion; the oldest is forgotten");
    entries_.erase(entries_.begin());
  }
  entries_.push_back({id, workspace});
  write();
}

void PendingDeletions::remove(std::uint64_t id) {
  if (std::erase_if(entries_, [id](const Entry& entry) { return entry.id == id; }) > 0) write();
}

void PendingDeletions::write() const {
  nlohmann::json entries = nlohmann::json::array();
  for (const Entry& entry : entries_) entries.push_back({{"id", entry.id}, {"workspace", entry.workspace}});
  write_sync_memory(data_folder_ / file_name, key, std::move(entries));
}

void send_pending_deletions(const std::filesystem::path& data_folder) {
  // The temporary list dies with this statement, which frees the mutex before the cloud calls
  // below; the ids are a copy. Without a cloud they simply stay listed.
  const std::vector<std::uint64_t> ids =
      PendingDeletions(data_folder).of_workspace(cloud::selected_workspace().load());
  if (auto cloud = meeting_cloud()) {
    for (std::uint64_t id : ids) cloud->delete_remote_meeting(id);
  }
}

}  // namespace tirnel::notes
