#pragma once
// Reading a record file of the data folder ("usage.json", "history.json"): read whole once
// at start, where any fault (missing, unreadable, not UTF-8, not the record's form) gives
// the empty record rather than an error, so that a damaged file never keeps the
// application from starting.

#include <filesystem>
#include <optional>

#include <fmt/format.h>

#include "json/reader.h"
#include "runtime/files.h"
#include "runtime/log.h"

namespace tirnel::settings {

// Records hold settings, counts and a day of history: a few hundred KiB at the very most.
inline constexpr std::size_t max_record_file_size = std::size_t{32} << 20;

// The text stored at `path`, or the sentence saying why the file cannot be read; nothing
// when there is no file at all.
inline std::optional<runtime::Result<std::string>> read_stored_text(const std::filesystem::path& path) {
  auto text = runtime::read_file(path, max_record_file_size);
  if (text.ok()) return runtime::Result<std::string>(std::move(text).value());
  std::error_code error;
  if (!std::filesystem::exists(std::filesystem::symlink_status(path, error))) return std::nullopt;
  return runtime::Result<std::string>(runtime::fail(std::move(text.take_error().sentence)));
}

// The record stored at `path`, or the sentence saying why the file cannot be read; nothing
// when there is no file at all.
template <class T>
std::optional<runtime::Result<T>> read_stored_record(const std::filesystem::path& path) {
  auto text = read_stored_text(path);
  if (!text) return std::nullopt;
  if (!text->ok()) return runtime::Result<T>(runtime::fail(text->take_error()));
  // The strict reader refuses bytes that are not UTF-8 along with every other fault.
  return json::from_text<T>(**text);
}

// `fallback` is what any fault gives. A file that is there but cannot be read at all (one too
// large for a record) is said in the log: the next save replaces it.
template <class T>
T read_record_file(const std::filesystem::path& path, T fallback = T{}) {
  auto text = read_stored_text(path);
  if (!text) return fallback;
  if (!text->ok()) {
    runtime::log(fmt::format("records: {} can't be read, going on without it: {}", path.filename().string(), text->error()));
    return fallback;
  }
  auto record = json::from_text<T>(**text);
  return record.ok() ? std::move(record).value() : std::move(fallback);
}

}  // namespace tirnel::settings
