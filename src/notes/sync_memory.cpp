#include "notes/sync_memory.h"

#include <mutex>
#include <set>

#include <fmt/format.h>

#include "runtime/atomic_file.h"
#include "runtime/kept_file.h"
#include "runtime/log.h"

namespace tirnel::notes {
namespace {

constexpr std::size_t max_file_size = 8 * 1024 * 1024;

// The next write replaces a file that could not be used with what this run knows; its bytes
// stay under a second name for whoever wants to see what was lost. Told once: a later reading
// of the same file finds it kept already. `why` ends the line when given.
void keep_damaged(const std::filesystem::path& file, std::string_view what, std::string why = {}) {
  while (!why.empty() && why.back() == '.') why.pop_back();
  const std::string reason = why.empty() ? std::string() : " (" + why + ")";
  auto moved = runtime::set_aside(file, max_file_size);
  if (!moved) {
    // Each save reads the list of deleted meetings: a file that can't be kept is told once a run.
    static std::mutex told_mutex;
    static std::set<std::filesystem::path> told;
    if (std::lock_guard lock(told_mutex); !told.insert(file).second) return;
    runtime::log(fmt::format("notes: {} {} and couldn't be kept as {} ({}); it is read as empty{}",
                             file.filename().string(), what, runtime::set_aside_name(file).filename().string(),
                             moved.error(), reason));
  } else if (*moved) {
    runtime::log(fmt::format("notes: {} {}, so it is read as empty; its bytes are kept as {}{}",
                             file.filename().string(), what, (*moved)->filename().string(), reason));
  }
}

}  // namespace

runtime::Result<nlohmann::json> read_sync_memory(const std::filesystem::path& file, std::string_view key) {
  nlohmann::json entries = nlohmann::json::array();
  const runtime::KeptFile text = runtime::read_kept_file(file, max_file_size);
  switch (text.state) {
    case runtime::KeptState::present:
      break;
    case runtime::KeptState::absent:
      return entries;
    case runtime::KeptState::unusable:
      keep_damaged(file, "can't be read", text.why);
      return entries;
    case runtime::KeptState::failed_for_now:
      return runtime::fail(text.why);
  }
  const nlohmann::json stored = nlohmann::json::parse(text.content, nullptr, false);
  const auto list = stored.is_object() ? stored.find(std::string(key)) : stored.end();
  if (!stored.is_object() || list == stored.end() || !list->is_array()) {
    keep_damaged(file, "is damaged");
    return entries;
  }
  for (const nlohmann::json& entry : *list) {
    if (entry.is_object()) entries.push_back(entry);
  }
  return entries;
}

runtime::Status write_sync_memory(const std::filesystem::path& file, std::string_view key, nlohmann::json entries) {
  nlohmann::json stored = nlohmann::json::object();
  stored[std::string(key)] = std::move(entries);
  auto written = runtime::replace_file(file, stored.dump(), {.mode = 0600});
  if (!written) runtime::log(fmt::format("notes: Couldn't write {}: {}.", file.string(), written.error()));
  return written;
}

bool has_whole_numbers(const nlohmann::json& entry, std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    const auto found = entry.find(std::string(key));
    if (found == entry.end() || !found->is_number_unsigned()) return false;
  }
  return true;
}

}  // namespace tirnel::notes
