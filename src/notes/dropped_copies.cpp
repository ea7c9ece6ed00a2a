#include "notes/dropped_copies.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "notes/prune.h"
#include "notes/sync_memory.h"

namespace tirnel::notes {
namespace {

constexpr const char* file_name = "dropped-meetings.json";
constexpr std::string_view key = "dropped";

}  // namespace

runtime::Result<DroppedCopies> DroppedCopies::read(const std::filesystem::path& data_folder) {
  const auto stored = read_sync_memory(data_folder / file_name, key);
  if (!stored) {
    return runtime::fail(fmt::format("Couldn't read the list of meetings the sync left in the cloud: {}.", stored.error()));
  }
  DroppedCopies copies;
  for (const nlohmann::json& entry : *stored) {
    if (!has_whole_numbers(entry, {"id", "updatedAt"})) continue;
    copies.updated_at_[entry["id"].get<std::uint64_t>()] = entry["updatedAt"].get<std::uint64_t>();
  }
  return copies;
}

bool DroppedCopies::still_dropped(const ListedMeeting& listed, std::uint32_t notes_days, std::uint64_t now) const {
  const auto found = updated_at_.find(listed.id);
  return found != updated_at_.end() && found->second == listed.updated_at &&
         created_before_retention(listed.id, notes_days, now);
}

void DroppedCopies::remember(const ListedMeeting& listed) {
  auto [entry, added] = updated_at_.try_emplace(listed.id, listed.updated_at);
  if (!added && entry->second == listed.updated_at) return;
  entry->second = listed.updated_at;
  changed_ = true;
}

void DroppedCopies::keep_only(const std::map<std::uint64_t, std::uint64_t>& listed) {
  changed_ |= std::erase_if(updated_at_, [&listed](const auto& entry) {
                const auto found = listed.find(entry.first);
                return found == listed.end() || found->second != entry.second;
              }) > 0;
}

void DroppedCopies::write(const std::filesystem::path& data_folder) const {
  if (!changed_) return;
  nlohmann::json dropped = nlohmann::json::array();
  for (const auto& [id, updated_at] : updated_at_) dropped.push_back({{"id", id}, {"updatedAt", updated_at}});
  // What was remembered costs one more download when it can't be written.
  (void)write_sync_memory(data_folder / file_name, key, std::move(dropped));
}

}  // namespace tirnel::notes
