#pragma once
// The small files in which a sync remembers meetings of the cloud's listing between runs:
// an array of entries under one key, each an object of whole numbers.

#include <filesystem>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tirnel::notes {

// The entries of `file` under `key` that are objects; none when the file is missing or broken.
nlohmann::json read_sync_memory(const std::filesystem::path& file, std::string_view key);

// Writes `entries` under `key` as the whole file; a failure is only logged (what was
// remembered then costs one more download).
void write_sync_memory(const std::filesystem::path& file, std::string_view key, nlohmann::json entries);

// Whether `entry` holds each of `keys` as a non-negative whole number.
bool has_whole_numbers(const nlohmann::json& entry, std::initializer_list<std::string_view> keys);

}  // namespace tirnel::notes
