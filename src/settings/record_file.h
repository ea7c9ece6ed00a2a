#pragma once
// Reading a record file of the data folder ("usage.json", "history.json"): read whole once
// at start, where any fault (missing, unreadable, not UTF-8, not the record's form) gives
// the empty record rather than an error, so that a damaged file never keeps the
// application from starting.

#include <filesystem>

#include "json/reader.h"
#include "runtime/files.h"

namespace tirnel::settings {

// Records hold settings, counts and a day of history: a few hundred KiB at the very most.
inline constexpr std::size_t max_record_file_size = std::size_t{32} << 20;

// `fallback` is what any fault gives.
template <class T>
T read_record_file(const std::filesystem::path& path, T fallback = T{}) {
  auto text = runtime::read_file(path, max_record_file_size);
  if (!text.ok()) return fallback;
  // The strict reader refuses bytes that are not UTF-8 along with every other fault.
  auto record = json::from_text<T>(*text);
  return record ? std::move(record).value() : std::move(fallback);
}

}  // namespace tirnel::settings
