#include "notes/sync_memory.h"

#include <fmt/format.h>

#include "runtime/atomic_file.h"
#include "runtime/files.h"
#include "runtime/log.h"

namespace tirnel::notes {
namespace {

constexpr std::size_t max_file_size = 8 * 1024 * 1024;

// The next write replaces a damaged file with what this run knows; its bytes stay under a
// second name for whoever wants to see what was lost.
void keep_damaged(const std::filesystem::path& file) {
  std::filesystem::path kept = file;
  kept += ".bad";
  auto linked = runtime::keep_second_link(file, kept);
  if (!linked) {
    runtime::log(fmt::format("notes: {} is damaged and couldn't be kept as {} ({}); it is read as empty",
                             file.filename().string(), kept.filename().string(), linked.error()));
  } else if (*linked) {
    runtime::log(fmt::format("notes: {} is damaged, so it is read as empty; its bytes are kept as {}",
                             file.filename().string(), kept.filename().string()));
  }
}

}  // namespace

nlohmann::json read_sync_memory(const std::filesystem::path& file, std::string_view key) {
  nlohmann::json entries = nlohmann::json::array();
  auto text = runtime::read_file(file, max_file_size);
  if (!text) return entries;
  const nlohmann::json stored = nlohmann::json::parse(*text, nullptr, false);
  const auto list = stored.is_object() ? stored.find(std::string(key)) : stored.end();
  if (!stored.is_object() || list == stored.end() || !list->is_array()) {
    keep_damaged(file);
    return entries;
  }
  for (const nlohmann::json& entry : *list) {
    if (entry.is_object()) entries.push_back(entry);
  }
  return entries;
}

void write_sync_memory(const std::filesystem::path& file, std::string_view key, nlohmann::json entries) {
  nlohmann::json stored = nlohmann::json::object();
  stored[std::string(key)] = std::move(entries);
  if (auto written = runtime::write_file_atomically(file, stored.dump(), 0600); !written) {
    runtime::log(fmt::format("notes: {}", written.error()));
  }
}

bool has_whole_numbers(const nlohmann::json& entry, std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    const auto found = entry.find(std::string(key));
    if (found == entry.end() || !found->is_number_unsigned()) return false;
  }
  return true;
}

}  // namespace tirnel::notes
