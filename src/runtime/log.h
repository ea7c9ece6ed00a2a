#pragma once
// The log file "tirnel.log" in the data folder: one time-stamped line per call.

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "runtime/clock.h"

namespace tirnel::runtime {

class LineFile;

// One open log file with its lock. The process's log is one of these (open_log);
// tests open their own.
class LogFile {
 public:
  // Opens "tirnel.log" in `folder` for appending, emptying it first when it holds
  // more than 1,000,000 bytes. Nothing is open when that fails.
  explicit LogFile(const std::filesystem::path& folder);
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  bool is_open() const { return file_ != nullptr; }

  // Appends one whole line; a failed write loses the line, silently.
  void write(std::string_view message);

 private:
  std::unique_ptr<LineFile> file_;
  std::mutex mutex_;
};

// "HH:MM:SS.mmm UTC  " and the message and a line feed, for the given moment. Control
// characters of the message are escaped, so that each message stays one plain line.
std::string format_log_line(runtime::WallTime at, std::string_view message);

// Opens the process's log in `folder`. Only the first successful call takes effect.
void open_log(const std::filesystem::path& folder);

// Appends a line to the process's log; dropped while no log is open. Never fails.
void log(std::string_view message);

}  // namespace tirnel::runtime
