#include "notes/stale_copies.h"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "notes/sync_memory.h"

namespace tirnel::notes {
namespace {

constexpr const char* file_name = "stale-meetings.json";
constexpr std::string_view key = "stale";
constexpr std::uint64_t minute = 60'000;
constexpr std::uint64_t first_wait = minute;
constexpr std::uint64_t longest_wait = 24 * 60 * minute;

}  // namespace

runtime::Result<StaleCopies> StaleCopies::read(const std::filesystem::path& data_folder) {
  const auto stored = read_sync_memory(data_folder / file_name, key);
  if (!stored) {
    return runtime::fail(
        fmt::format("Couldn't read the list of meetings the cloud served older than listed: {}.", stored.error()));
  }
  StaleCopies copies;
  for (const nlohmann::json& entry : *stored) {
    if (!has_whole_numbers(entry, {"id", "updatedAt", "retryAt", "wait"})) continue;
    copies.entries_[entry["id"].get<std::uint64_t>()] = {entry["updatedAt"].get<std::uint64_t>(),
                                                         entry["retryAt"].get<std::uint64_t>(),
                                                         entry["wait"].get<std::uint64_t>()};
  }
  return copies;
}

bool StaleCopies::due(const ListedMeeting& listed, std::uint64_t now) const {
  const auto found = entries_.find(listed.id);
  return found == entries_.end() || found->second.updated_at != listed.updated_at || now >= found->second.retry_at;
}

void StaleCopies::remember(const ListedMeeting& listed, std::uint64_t now) {
  auto [entry, added] = entries_.try_emplace(listed.id);
  const bool again = !added && entry->second.updated_at == listed.updated_at;
  const std::uint64_t wait = again ? std::min(std::max(entry->second.wait, first_wait) * 2, longest_wait) : first_wait;
  entry->second = {listed.updated_at, now + wait, wait};
  changed_ = true;
}

void StaleCopies::forget(std::uint64_t id) { changed_ |= entries_.erase(id) > 0; }

void StaleCopies::keep_only(const std::map<std::uint64_t, std::uint64_t>& listed) {
  changed_ |= std::erase_if(entries_, [&listed](const auto& entry) {
                const auto found = listed.find(entry.first);
                return found == listed.end() || found->second != entry.second.updated_at;
              }) > 0;
}

void StaleCopies::write(const std::filesystem::path& data_folder) const {
  if (!changed_) return;
  nlohmann::json stale = nlohmann::json::array();
  for (const auto& [id, entry] : entries_) {
    stale.push_back({{"id", id}, {"updatedAt", entry.updated_at}, {"retryAt", entry.retry_at}, {"wait", entry.wait}});
  }
  // What was remembered costs one more download when it can't be written.
  (void)write_sync_memory(data_folder / file_name, key, std::move(stale));
}

}  // namespace tirnel::notes
