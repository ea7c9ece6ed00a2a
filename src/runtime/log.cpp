#include "runtime/log.h"

#include <atomic>
#include <cstdint>

#include <fmt/format.h>

#include "runtime/line_file.h"

namespace tirnel::runtime {
namespace {

constexpr std::uintmax_t kTrimAbove = 1'000'000;

std::atomic<LogFile*> process_log{nullptr};

// The message with every control character written as an escape, so that a text from
// outside (a service's error, a window title) can neither split a line nor drive the
// terminal that shows the log: C0 and DEL as \n, \r, \t or \xHH, C1 (in UTF-8) as \u00HH.
std::string escape_controls(std::string_view message) {
  std::string escaped;
  escaped.reserve(message.size());
  for (std::size_t i = 0; i < message.size(); ++i) {
    const auto c = static_cast<unsigned char>(message[i]);
    const auto next = i + 1 < message.size() ? static_cast<unsigned char>(message[i + 1]) : 0;
    if (c == '\n') {
      escaped += "\\n";
    } else if (c == '\r') {
      escaped += "\\r";
    } else if (c == '\t') {
      escaped += "\\t";
    } else if (c < 0x20 || c == 0x7f) {
      escaped += fmt::format("\\x{:02x}", c);
    } else if (c == 0xc2 && next >= 0x80 && next <= 0x9f) {
      escaped += fmt::format("\\u{:04x}", next);
      ++i;
    } else {
      escaped += static_cast<char>(c);
    }
  }
  return escaped;
}

}  // namespace

LogFile::LogFile(const std::filesystem::path& folder) {
  // The log takes its lines exactly as given, as it always has.
  if (auto opened = LineFile::open(folder / "tirnel.log", {.empty_above = kTrimAbove, .mend_cut_line = false})) {
    file_ = std::make_unique<LineFile>(std::move(opened).value());
  }
}

LogFile::~LogFile() = default;

void LogFile::write(std::string_view line) {
  if (!file_) return;
  std::lock_guard lock(mutex_);
  (void)file_->append(line, Durability::written);
}

std::string format_log_line(runtime::WallTime at, std::string_view message) {
  using namespace std::chrono;
  auto since_epoch = duration_cast<nanoseconds>(at.time_since_epoch()).count();
  std::int64_t s = 0, ms = 0;
  if (since_epoch >= 0) {
    s = since_epoch / 1'000'000'000;
    ms = (since_epoch % 1'000'000'000) / 1'000'000;
  }
  return fmt::format("{:02}:{:02}:{:02}.{:03} UTC  {}\n", (s / 3600) % 24, (s / 60) % 60, s % 60, ms,
                     escape_controls(message));
}

void open_log(const std::filesystem::path& folder) {
  if (process_log.load(std::memory_order_acquire) != nullptr) return;
  auto* opened = new LogFile(folder);
  LogFile* expected = nullptr;
  if (!opened->is_open() || !process_log.compare_exchange_strong(expected, opened)) {
    delete opened;
  }
  // The process log lives until the process ends.
}

void log(std::string_view message) {
  std::string line = format_log_line(runtime::clock().wall_now(), message);
  if (LogFile* file = process_log.load(std::memory_order_acquire)) file->write(line);
}

}  // namespace tirnel::runtime
