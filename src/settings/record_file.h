#pragma once
// Reading a record file of the data folder ("settings.json", "usage.json", "history.json"):
// read whole once at start, where a fault of the file (missing, unusable, not UTF-8, not the
// record's form) gives the empty record rather than an error, so that a damaged file never
// keeps the application from starting. A read that failed for the moment gives the empty record
// too, but is no fault of the file: the run writes nothing over what it could not read.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "json/reader.h"
#include "runtime/error.h"
#include "runtime/kept_file.h"
#include "runtime/log.h"
#include "settings/record_read.h"

namespace tirnel::settings {

// Records hold settings, counts and a day of history: a few hundred KiB at the very most.
inline constexpr std::size_t max_record_file_size = std::size_t{32} << 20;

// What a reading of a record file found.
template <class T>
struct StoredRecord {
  // Present: the file was read, and `record` holds it unless its text is no such record.
  runtime::KeptState state = runtime::KeptState::absent;
  std::optional<T> record;
  // Unusable or failed for now: the read's sentence; present without a record: the reader's.
  std::string why;
};

template <class T>
StoredRecord<T> read_stored_record(const std::filesystem::path& path) {
  runtime::KeptFile file = runtime::read_kept_file(path, max_record_file_size);
  StoredRecord<T> stored{file.state, std::nullopt, std::move(file.why)};
  if (file.state != runtime::KeptState::present) return stored;
  // The strict reader refuses bytes that are not UTF-8 along with every other fault.
  auto record = json::from_text<T>(file.content);
  if (record.ok()) {
    stored.record = std::move(record).value();
  } else {
    stored.why = record.take_error();
  }
  return stored;
}

// `fallback` is what any fault gives. A file that is there but cannot be read at all (one too
// large for a record) is said in the log: the next save replaces it. One that could not be read
// for the moment is said too, and is left as it is.
template <class T>
RecordRead<T> read_record_file(const std::filesystem::path& path, T fallback = T{}) {
  StoredRecord<T> stored = read_stored_record<T>(path);
  const std::string name = path.filename().string();
  switch (stored.state) {
    case runtime::KeptState::present:
      if (stored.record) return {std::move(*stored.record)};
      break;
    case runtime::KeptState::absent:
      break;
    case runtime::KeptState::unusable:
      runtime::log(fmt::format("records: {} can't be read, going on without it: {}", name, stored.why));
      break;
    case runtime::KeptState::failed_for_now:
      runtime::log(fmt::format("records: {} can't be read right now ({}); this run starts from an empty record and "
                               "writes nothing over the file until it reads again",
                               name, stored.why));
      return {std::move(fallback), true};
  }
  return {std::move(fallback)};
}

// Writes `record` with `write`, unless `unread` says its start could not read the file: then
// the file is read again first. Still failing for the moment: nothing is written, and the error
// says why. A record read now takes in the run's (`merge(stored, record)`), and `record` becomes
// that; a file missing or unusable now is replaced, as a start would have had it. `unread` ends
// with that reading, whether or not the write then succeeds: `record` holds all there is.
template <class T, class Merge, class Write>
runtime::Status write_over_unread(const std::filesystem::path& path, T& record, bool& unread, Merge merge,
                                  Write write) {
  if (unread) {
    StoredRecord<T> stored = read_stored_record<T>(path);
    const std::string name = path.filename().string();
    if (stored.state == runtime::KeptState::failed_for_now) {
      return runtime::fail(
          fmt::format("{} can't be read right now ({}), and writing it would lose what it holds", name, stored.why));
    }
    if (stored.record) {
      merge(*stored.record, std::as_const(record));
      record = std::move(*stored.record);
      runtime::log(fmt::format("records: {} reads again; what this run added is kept with it", name));
    }
    unread = false;
  }
  return write(std::as_const(record));
}

}  // namespace tirnel::settings
