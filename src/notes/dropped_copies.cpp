#include "notes/dropped_copies.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "notes/prune.h"
#include "runtime/atomic_file.h"
#include "runtime/files.h"
#include "runtime/log.h"

namespace tirnel::notes {
namespace {

constexpr const char* file_name = "dropped-meetings.json";
constexpr std::size_t max_file_size = 8 * 1024 * 1024;

}  // namespace

DroppedCopies DroppedCopies::read(const std::filesystem::path& data_folder) {
  DroppedCopies copies;
  auto text = runtime::read_file(data_folder / file_name, max_file_size);
  if (!text) return copies;
  const nlohmann::json stored = nlohmann::json::parse(*text, nullptr, false);
  if (!stored.is_object() || !stored.contains("dropped") || !stored["dropped"].is_array()) return copies;
  for (const nlohmann::json& entry : stored["dropped"]) {
    if (!entry.is_object() || !entry.contains("id") || !entry.contains("updatedAt") || !entry["id"].is_number_unsigned() ||
        !entry["updatedAt"].is_number_unsigned()) {
      continue;
    }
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
  const std::string text = nlohmann::json{{"dropped", std::move(dropped)}}.dump();
  if (auto written = runtime::write_file_atomically(data_folder / file_name, text, 0600); !written) {
    runtime::log(fmt::format("notes: {}", written.error()));
  }
}

}  // namespace tirnel::notes
