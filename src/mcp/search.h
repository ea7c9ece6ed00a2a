#pragma once
// search_meetings and list_meetings over the notes folder: every meeting file is read and
// matched on every core without building its record; only the meetings found are kept.

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "mcp/meetings.h"
#include "mcp/tools.h"
#include "mcp/word_set.h"

namespace tirnel::mcp {

// What to find: with words, the meetings holding every word, each summary with its
// "excerpts"; with none, every meeting, summaries alone.
struct Finding {
  WordSet words;
  std::uint64_t limit = 0;
  DateRange range;
  Retention retention;
};

// The summaries of the first `limit` meetings found, newest first (equal ids in listing
// order), among those in `range` that the retention keeps, and the files left out that may hold
// one of them: any whose name tells no id, or an id in `range`. The same files are read as by
// load_meetings. Throws UnreadableMeeting.
struct Found {
  nlohmann::json summaries;
  std::vector<LeftOut> left_out;
};
Found find_meetings(const std::filesystem::path& notes_folder, const Finding& finding);

}  // namespace tirnel::mcp
