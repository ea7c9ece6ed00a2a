#pragma once
// Finding meetings by words, their excerpts and their action items.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mcp/word_set.h"
#include "notes/note.h"

namespace tirnel::mcp {

// Unicode lower-case mapping of UTF-8 text.
std::string to_lower(std::string_view text);

// The query's words: split at Unicode white space, lower case, each once in the order of its
// first appearance (a search needs every word, so a repeat changes no answer). A non-text gives
// none.
std::vector<std::string> query_words(const nlohmann::json& query);

// The member `attendees` or `typed` of a meeting's `context` when it is a text, else "".
std::string_view context_view(const nlohmann::json& context, const char* key);
std::string context_text(const notes::Note& note, const char* key);

// What a search looks at in one meeting, as views of the record or of the parsed file.
struct MeetingTexts {
  std::string_view title;
  std::string_view attendees;
  std::string_view notes;
  std::string_view typed;
  std::vector<std::string_view> lines;  // the transcript lines' texts
};

// Nothing when some word occurs in none of the meeting's searchable texts; else up to
// three excerpts (240 characters at most) of notes lines and transcript lines holding
// the first word. `words` is not empty and already lower case. The cost is a bounded number
// of passes over the meeting's texts, whatever the words (word_set.h).
std::optional<std::vector<std::string>> meeting_text(const MeetingTexts& meeting, const WordSet& words);
std::optional<std::vector<std::string>> meeting_text(const notes::Note& note, const WordSet& words);

// The bullet items under the level-two headings of next steps, action items,
// follow-ups or to-dos of the meeting's notes.
std::vector<std::string> action_items(const notes::Note& note);

}  // namespace tirnel::mcp
