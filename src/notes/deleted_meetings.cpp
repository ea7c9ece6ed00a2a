#include "notes/deleted_meetings.h"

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

constexpr const char* list_file = "deleted-meetings.json";
constexpr std::string_view list_key = "deleted";

std::mutex& list_mutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

// A list this program wrote holds no more than its bounds; one that holds more (edited, or
// damaged into a long one) keeps its newest, so that each reading stays small. An entry without
// `confirmed` is one a program wrote before deletions were kept once confirmed: it waits.
runtime::Result<DeletedMeetings> DeletedMeetings::read(std::filesystem::path data_folder) {
  std::unique_lock lock(list_mutex());
  const auto stored = read_sync_memory(data_folder / list_file, list_key);
  if (!stored) {
    return runtime::fail(fmt::format("Couldn't read the list of deleted meetings: {}.", stored.error()));
  }
  DeletedMeetings list(std::move(lock), std::move(data_folder));
  std::unordered_set<std::uint64_t> seen;
  for (const nlohmann::json& entry : *stored) {
    if (!has_whole_numbers(entry, {"id", "workspace"})) continue;
    const std::uint64_t id = entry["id"].get<std::uint64_t>();
    const auto confirmed = entry.find("confirmed");
    if (seen.insert(id).second) {
      list.entries_.push_back({id, entry["workspace"].get<std::uint64_t>(),
                               confirmed != entry.end() && confirmed->is_boolean() && confirmed->get<bool>()});
    }
  }
  const std::size_t listed = list.entries_.size();
  if (const std::size_t forgotten = list.trim(); forgotten > 0) {
    runtime::log(fmt::format("notes: {} deleted meetings are listed; the {} oldest are forgotten", listed, forgotten));
    (void)list.write();  // every save reads the list: it is told once
  }
  return list;
}

DeletedMeetings::DeletedMeetings(std::unique_lock<std::mutex> lock, std::filesystem::path data_folder)
    : lock_(std::move(lock)), data_folder_(std::move(data_folder)) {}

bool DeletedMeetings::holds(std::uint64_t id) const {
  return std::any_of(entries_.begin(), entries_.end(), [id](const Entry& entry) { return entry.id == id; });
}

std::set<std::uint64_t> DeletedMeetings::ids() const {
  std::set<std::uint64_t> ids;
  for (const Entry& entry : entries_) ids.insert(entry.id);
  return ids;
}

std::set<std::uint64_t> DeletedMeetings::waiting() const {
  std::set<std::uint64_t> ids;
  for (const Entry& entry : entries_) {
    if (!entry.confirmed) ids.insert(entry.id);
  }
  return ids;
}

std::vector<std::uint64_t> DeletedMeetings::waiting_in(std::uint64_t workspace) const {
  std::vector<std::uint64_t> ids;
  for (const Entry& entry : entries_) {
    if (!entry.confirmed && entry.workspace == workspace) ids.push_back(entry.id);
  }
  return ids;
}

std::optional<std::uint64_t> DeletedMeetings::workspace_of(std::uint64_t id) const {
  const auto found = std::find_if(entries_.begin(), entries_.end(), [id](const Entry& entry) { return entry.id == id; });
  if (found == entries_.end()) return std::nullopt;
  return found->workspace;
}

runtime::Status DeletedMeetings::add(std::uint64_t id, std::uint64_t workspace) {
  std::vector<Entry> before = entries_;
  std::erase_if(entries_, [id](const Entry& entry) { return entry.id == id; });
  entries_.push_back({id, workspace, false});
  const std::size_t forgotten = trim();
  if (auto written = write(); !written) {
    entries_ = std::move(before);
    return written;
  }
  if (forgotten > 0) runtime::log("notes: too many deleted meetings are listed; the oldest is forgotten");
  return {};
}

void DeletedMeetings::withdraw(std::uint64_t id) {
  if (std::erase_if(entries_, [id](const Entry& entry) { return entry.id == id; }) > 0) (void)write();
}

void DeletedMeetings::confirm(std::uint64_t id) {
  const auto found = std::find_if(entries_.begin(), entries_.end(), [id](const Entry& entry) { return entry.id == id; });
  if (found == entries_.end() || found->confirmed) return;
  found->confirmed = true;
  (void)trim();  // beyond its bound the oldest confirmed one goes without a word, as documented
  (void)write();
}

std::size_t DeletedMeetings::trim() {
  std::size_t kept_waiting = 0;
  std::size_t kept_confirmed = 0;
  std::vector<Entry> kept;
  // Newest first, so that the oldest beyond each bound go.
  for (auto entry = entries_.rbegin(); entry != entries_.rend(); ++entry) {
    std::size_t& count = entry->confirmed ? kept_confirmed : kept_waiting;
    if (count < (entry->confirmed ? most_confirmed : most_waiting)) {
      ++count;
      kept.push_back(*entry);
    }
  }
  const std::size_t forgotten = entries_.size() - kept.size();
  entries_.assign(kept.rbegin(), kept.rend());
  return forgotten;
}

runtime::Status DeletedMeetings::write() const {
  nlohmann::json entries = nlohmann::json::array();
  for (const Entry& entry : entries_) {
    nlohmann::json written = {{"id", entry.id}, {"workspace", entry.workspace}};
    if (entry.confirmed) written["confirmed"] = true;
    entries.push_back(std::move(written));
  }
  return write_sync_memory(data_folder_ / list_file, list_key, std::move(entries));
}

void send_pending_deletions(const std::filesystem::path& data_folder) {
  std::vector<std::uint64_t> ids;
  {
    // Let go before the cloud side is called, which reads the list itself.
    const auto deleted = DeletedMeetings::read(data_folder);
    if (!deleted) {
      runtime::log(fmt::format("notes: the deletions waiting for the cloud are sent at the next sync: {}", deleted.error()));
      return;
    }
    ids = deleted->waiting_in(cloud::selected_workspace().load());
  }
  if (auto cloud = meeting_cloud()) {
    for (std::uint64_t id : ids) cloud->delete_remote_meeting(id);
  }
}

}  // namespace tirnel::notes
