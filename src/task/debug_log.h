#pragma once
// "task-debug.log" in the data folder: the developer's trace of screen tasks, one entry per
// step and header lines from the developer switches. Written only while a file named
// "debug-tasks" is in the data folder, looked up again before every write.

#include <filesystem>
#include <string_view>

#include "json/node.h"
#include "screen/snapshot.h"

namespace tirnel::task {

bool debug_log_on(const std::filesystem::path& data_folder);
// "=== {text}" and an empty line; a failed write is dropped silently.
void start_debug_log(const std::filesystem::path& data_folder, std::string_view text);
// The step's time, goal, window, items and the step as compact JSON; a failed write is
// dropped and logged.
void write_debug_log(const std::filesystem::path& data_folder, std::string_view goal,
                     const screen::ScreenSnapshot& snapshot, const json::Value& step);
// The entry write_debug_log appends, with `time` as its "%H:%M:%S".
std::string debug_log_entry(std::string_view time, std::string_view goal, const screen::ScreenSnapshot& snapshot,
                            const json::Value& step);

}  // namespace tirnel::task
