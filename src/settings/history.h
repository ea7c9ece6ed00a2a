#pragma once
// The user's recent dictations, newest first, shown in the main window and stored in
// "history.json" in the data folder. Short-lived: at most 100 items, none older than
// the retention that the setting `history_hours` gives.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.h"
#include "settings/record_read.h"
#include "runtime/error.h"

namespace tirnel::settings {

struct HistoryItem {
  std::uint64_t at = 0;  // ms since the Unix epoch
  std::string app;       // the application dictated into
  std::string text;      // as pasted (or as a quick action rewrote it)
  std::string raw;       // as recognised, before formatting
  std::string kind;      // "dictation" or "command"
  std::uint64_t words = 0;
  double cost = 0.0;     // recognition plus formatting cost

  bool operator==(const HistoryItem&) const = default;
};

// The JSON form: an object with the members in the order above (or an array of the values
// in that order); `raw` and `kind` may be missing, the others are required.
const json::Record<HistoryItem>& json_record(const HistoryItem*);

using History = std::vector<HistoryItem>;

inline constexpr std::size_t kMaxHistoryItems = 100;

// 1 hour for the setting 0, else the setting in hours, at most 24 hours.
std::uint64_t history_retention_millis(std::uint32_t history_hours);

// Removes the items older than the retention at `now_millis` (an item exactly at the
// cut-off stays); whether anything was removed.
bool trim_history(History& history, std::uint32_t history_hours, std::uint64_t now_millis);

// Puts a finished dictation at the front, keeps the newest 100 items and applies the
// retention.
void add_to_history(History& history, HistoryItem item, std::uint32_t history_hours, std::uint64_t now_millis);

// A quick action rewrote `replaced`: when that is still the newest item's text, the
// text becomes `rewritten` and the result is true; otherwise nothing changes.
bool rewrite_newest_text(History& history, std::string_view replaced, std::string rewritten);

// Puts the items a run added to an empty list (`added`, newest first) before the `stored`
// ones, and keeps the newest 100.
void add_history_items(History& stored, const History& added);

// The list in "history.json" in `data_folder`, in the file's order; empty when the file
// is missing or unreadable in any way (one bad item loses the whole file), and `unread` when
// it could not be read for the moment.
RecordRead<History> read_history(const std::filesystem::path& data_folder);

// Replaces "history.json" in `data_folder` (which must exist) with the list.
runtime::Status write_history(const std::filesystem::path& data_folder, const History& history);

// The same for a run whose start may not have read the file (`unread`, cleared here): the file
// is read again first, and while it still can't be read nothing is written (the error says
// why); once it reads, `history` takes in what it holds (add_history_items) before the write.
runtime::Status update_history(const std::filesystem::path& data_folder, History& history, bool& unread);

}  // namespace tirnel::settings
