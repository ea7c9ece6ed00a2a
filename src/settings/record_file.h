#pragma once
// Reading a record file of the data folder ("usage.json", "history.json"): read whole once
// at start, where any fault (missing, unreadable, not UTF-8, not the record's form) gives
// the empty record rather than an error, so that a damaged file never keeps the
// application from starting.

#include <filesystem>
#include <optional>

#include "json/reader.h"
#include "runtime/files.h"

namespace tirnel::settings {

// Records hold settings, counts and a day of history: a few hundred KiB at the very most.
inline constexpr std::size_t max_record_file_size = std::size_t{32} << 20;

// The record stored at `path`, or the sentence saying why the file cannot be read; nothing
// when there is no file at all.
template <class T>
std::optional<runtime::Result<T>> read_stored_record(const std::filesystem::path& path) {
  auto text = runtime::read_file(path, max_record_file_size);
  if (!text.ok()) {
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, error))) return std::nullopt;
    return runtime::Result<T>(runtime::fail(text.take_error()));
  }
  // The strict reader refuses bytes that are not UTF-8 along with every other fault.
  return json::from_text<T>(*text);
}

// `fallback` is what any fault gives.
template <class T>
T read_record_file(const std::filesystem::path& path, T fallback = T{}) {
  auto record = read_stored_record<T>(path);
  return record && record->ok() ? std::move(*record).value() : std::move(fallback);
}

}  // namespace tirnel::settings
