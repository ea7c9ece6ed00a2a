#pragma once
// What the user did with the application: totals since the record was created or reset,
// one set of counters per local day, and what the statistics report still has to send.
// Stored in "usage.json" in the data folder.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "json/record.h"
#include "settings/record_read.h"
#include "runtime/error.h"

namespace tirnel::settings {

// One local day's counters.
struct DayStats {
  std::uint64_t words = 0;
  std::uint64_t dictations = 0;
  double seconds = 0.0;
  std::map<std::string, std::uint64_t> kinds;  // words per category of the target application
  std::uint64_t night = 0;                     // words dictated before 05:00 or from 22:00 on
  std::uint64_t early = 0;                     // words dictated from 05:00 to 07:59
  std::uint64_t commands = 0;                  // dictations that ran in Command Mode
  double meeting_seconds = 0.0;
  double thinking_seconds = 0.0;

  bool operator==(const DayStats&) const = default;
};

// Day keys are local dates "%Y-%m-%d": fixed width, so byte order is date order.
struct Usage {
  std::uint64_t dictations = 0;
  std::uint64_t words = 0;
  double audio_seconds = 0.0;
  double transcribe_cost = 0.0;
  double cleanup_cost = 0.0;
  std::map<std::string, DayStats> daily;  // at most kMaxDays after any count
  std::set<std::string> unsent;           // days changed since the last report was taken
  bool reported = false;                  // a report was taken and not put back

  bool operator==(const Usage&) const = default;
};

// What the statistics report sends: the totals and the days that changed (all of them
// when the record has never been reported).
struct StatsReport {
  std::uint64_t words = 0;
  std::uint64_t dictations = 0;
  double seconds = 0.0;
  std::map<std::string, DayStats> days;
  bool full = false;

  bool operator==(const StatsReport&) const = default;
};

// One finished dictation as the dictation turn counts it.
struct DictationTally {
  std::string category;  // of the target application, e.g. "search" or "other"
  std::uint64_t words = 0;
  double audio_seconds = 0.0;
  unsigned local_hour = 0;  // 0 to 23
  bool command_mode = false;
};

// The JSON forms: objects with the members in the order above (an array of the values in
// that order is read too); every member may be missing and takes its empty value.
const json::Record<DayStats>& json_record(const DayStats*);
const json::Record<Usage>& json_record(const Usage*);

inline constexpr std::size_t kMaxDays = 400;

// Counts one dictation under `day`; the result is the largest word milestone (1,000,
// 5,000, … 1,000,000) that the new total reached or passed, if any. The costs are added
// by the caller.
std::optional<std::uint64_t> record_dictation(Usage& usage, std::string_view day, const DictationTally& tally);

// Adds a finished session's length to the day: to `thinking_seconds` for the kind
// "thinking", to `meeting_seconds` for every other kind. No total changes.
void add_meeting_seconds(Usage& usage, std::string_view day, std::string_view kind, double seconds);

// Drops the oldest days (from `unsent` too) until at most kMaxDays remain.
void trim_daily_stats(Usage& usage);

// Takes the report to send, marking everything as sent in memory; none when the record
// was reported before and nothing changed since.
std::optional<StatsReport> take_stats_report(Usage& usage);

// Puts back a report that could not be delivered, so that its days go with the next one.
void restore_stats_report(Usage& usage, const StatsReport& report);

// Adds to `stored` what a run counted from an empty record (`counted`): every total and day,
// and the days still to report; whether a report was ever taken stays `stored`'s.
void add_counted_usage(Usage& stored, const Usage& counted);

// The record in "usage.json" in `data_folder`; the empty record when the file is missing
// or unreadable in any way, and `unread` when it could not be read for the moment.
RecordRead<Usage> read_usage(const std::filesystem::path& data_folder);

// Replaces "usage.json" in `data_folder` (which must exist) with the record.
runtime::Status write_usage(const std::filesystem::path& data_folder, const Usage& usage);

// The same for a run whose start may not have read the file (`unread`, cleared here): the file
// is read again first, and while it still can't be read nothing is written (the error says
// why); once it reads, `usage` takes in what it holds (add_counted_usage) before the write.
runtime::Status update_usage(const std::filesystem::path& data_folder, Usage& usage, bool& unread);

}  // namespace tirnel::settings
