#pragma once
// Notes made from a recorded file: the command that lets the user pick the file and measures
// it, and the task that decodes it through the upload pump and has the notes written.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "commands/command_table.h"
#include "notes/note.h"
#include "runtime/error.h"

namespace tirnel::notes {

// What an imported recording's note is made of before any line arrives.
struct UploadBase {
  std::string title;
  nlohmann::json context;  // {"file": the file's name}
  std::uint64_t id = 0;
};

// The title and context that the recording at `file` gives its note.
UploadBase upload_base(const std::filesystem::path& file, std::uint64_t id);

// The note of an imported recording with these lines, `seconds` long (the fraction dropped).
Note new_upload_note(const UploadBase& base, std::vector<Line> lines, double seconds);

// Nothing, or why no import may start now: a capture or another import runs.
runtime::Status check_import_allowed();

// The body of `notes_import` {template}: picks and measures the recording, fills the import
// slot and leaves the transcription to a task of its own; null when the user cancelled.
boost::asio::awaitable<commands::Answer> import_recording(commands::CommandCall call);

}  // namespace tirnel::notes
