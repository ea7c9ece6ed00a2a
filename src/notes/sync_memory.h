#pragma once
// The small files in which a sync remembers meetings of the cloud's listing between runs:
// an array of entries under one key, each an object of whole numbers.

#include <filesystem>
#include <string_view>

#include <nlohmann/json.hpp>

#include "runtime/error.h"

namespace tirnel::notes {

// The entries of `file` under `key` that are objects; none when the file is missing or is itself
// unusable (too large, no regular file, not a list), which is then kept aside. Error: the
// system's description of a read that failed for the moment (no descriptor or memory to spare,
// an input/output error), which leaves the file as it is for a later try.
runtime::Result<nlohmann::json> read_sync_memory(const std::filesystem::path& file, std::string_view key);

// Writes `entries` under `key` as the whole file, or leaves the earlier file as it was; a failure
// is also logged. Error: the system's description of what failed ("No space left on device").
runtime::Status write_sync_memory(const std::filesystem::path& file, std::string_view key, nlohmann::json entries);

// Whether `entry` holds each of `keys` as a non-negative whole number.
bool has_whole_numbers(const nlohmann::json& entry, std::initializer_list<std::string_view> keys);

}  // namespace tirnel::notes
