#pragma once
// Training capture: a local record of each dictation (its audio as a WAV file and one JSON
// line describing it) and of each edit the user made to a pasted text, kept in the data
// folder's "training-capture" folder for later study. Nothing here reaches the user or
// leaves the machine: every failure is logged and that item's capture is skipped.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/node.h"
#include "runtime/error.h"
#include "runtime/thread.h"

namespace tirnel::capture {

// The capture folder inside the data folder.
std::filesystem::path capture_folder(const std::filesystem::path& data_folder);

// Writes the audio as "audio/{at}.wav" (at most 16,000 samples per second), adds `audio`
// when that worked, `at` and `version` to `line` (an object; its members go out in byte
// order) and appends it to "dictations.jsonl". No samples: no WAV file and no `audio`.
void save_dictation(const std::filesystem::path& data_folder, std::uint64_t at, json::Value line,
                    std::span<const std::int16_t> samples, std::uint32_t sample_rate, std::string_view version);

// save_dictation on a short-lived thread of its own, so that a slow disk never delays the
// dictation; the caller may drop the handle. Error: the system refused the thread.
runtime::Result<runtime::Thread, runtime::Error> capture_thread(std::filesystem::path data_folder, std::uint64_t at,
                                                              json::Value line, std::vector<std::int16_t> samples,
                                                              std::uint32_t sample_rate, std::string version);

// Appends {at, field_after, field_before} to "edits.jsonl".
void save_edit(const std::filesystem::path& data_folder, std::uint64_t at, std::string_view before,
               std::string_view after);

}  // namespace tirnel::capture
