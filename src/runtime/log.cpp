#include "runtime/log.h"

#include <atomic>
#include <cstdint>

#include <fmt/format.h>

#include "runtime/line_file.h"

namespace tirnel::runtime {
namespace {

constexpr std::uintmax_t kTrimAbove = 1'000'000;

std::atomic<LogFile*> process_log{nullptr};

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
                     message);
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
