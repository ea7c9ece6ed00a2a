#include "task/debug_log.h"

#include <date/tz.h>
#include <fmt/format.h>

#include "json/writer.h"
#include "runtime/clock.h"
#include "runtime/line_file.h"
#include "runtime/local_time.h"
#include "runtime/log.h"
#include "text/characters.h"
#include "text/utf8.h"

namespace tirnel::task {
namespace {

namespace fs = std::filesystem;

runtime::Result<void, runtime::Error> append(const fs::path& data_folder, std::string_view content) {
  return runtime::append_lines(data_folder / "task-debug.log", content);
}

std::string local_time_of_day() {
  const auto now = std::chrono::floor<std::chrono::seconds>(runtime::clock().wall_now());
  return date::format("%H:%M:%S", date::make_zoned(&runtime::local_zone(), now).get_local_time());
}

}  // namespace

bool debug_log_on(const fs::path& data_folder) {
  std::error_code error;
  return fs::is_regular_file(data_folder / "debug-tasks", error);
}

void start_debug_log(const fs::path& data_folder, std::string_view text) {
  if (!debug_log_on(data_folder)) return;
  (void)append(data_folder, fmt::format("=== {}\n\n", text));
}

std::string debug_log_entry(std::string_view time, std::string_view goal, const screen::ScreenSnapshot& snapshot,
                            const json::Value& step) {
  std::string entry = fmt::format("--- {}\ngoal: {}\napp: {} | window: {}\n", time, text::replace_all(goal, "\n", " / "),
                                  snapshot.app, snapshot.title);
  for (const screen::ScreenItem& item : snapshot.items) {
    entry += fmt::format("  [{}] {} \"{}\"", item.i, item.role, item.name);
    if (item.value) entry += fmt::format(" = \"{}\"", text::first_characters(*item.value, 60));
    if (!item.at.empty()) entry += fmt::format(" ({})", item.at);
    if (item.focused) entry += " (focused)";
    entry += '\n';
  }
  entry += fmt::format("step: {}\n", json::dump(step));
  return entry;
}

void write_debug_log(const fs::path& data_folder, std::string_view goal, const screen::ScreenSnapshot& snapshot,
                     const json::Value& step) {
  if (!debug_log_on(data_folder)) return;
  auto written = append(data_folder, debug_log_entry(local_time_of_day(), goal, snapshot, step));
  if (!written) runtime::log(fmt::format("task: debug log not written: {}", written.error().chain()));
}

}  // namespace tirnel::task
