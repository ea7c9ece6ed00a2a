#pragma once
// The stored meeting record and its parts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tirnel::notes {

// One question asked about a meeting, with its answer.
struct Ask {
  std::string q;
  std::string a;
  std::uint64_t at = 0;  // ms since the Unix epoch
  double cost = 0.0;
};

// A transcript line and a meeting with their texts held as `Text`: owned by the records
// the program keeps, or views into a parsed file (NoteView) where only a few are kept.
template <class Text>
struct BasicLine {
  Text who;  // "me" (microphone) or "them" (what the PC plays)
  Text text;
  std::uint64_t at = 0;  // ms from the start of the recording
  std::optional<std::uint32_t> speaker;
};

template <class Text>
struct BasicNote {
  std::uint64_t id = 0;  // creation time in ms since the Unix epoch; names the file
  Text kind;
  Text title;
  nlohmann::json template_;  // key "template"
  std::uint64_t seconds = 0;
  std::vector<BasicLine<Text>> lines;
  Text notes;
  std::optional<Text> permit;
  double cost = 0.0;
  nlohmann::json context;
  bool keep = false;
  std::vector<Ask> asks;
  std::uint64_t updated = 0;
  nlohmann::json share;
  nlohmann::json followups;
  // Whole seconds of a meeting's recording in which some speech could not be transcribed;
  // absent when none. A two-channel meeting also counts each side's, each absent when none;
  // `untranscribed_why` is the sentence that says why.
  std::optional<std::uint64_t> untranscribed;
  std::optional<std::uint64_t> untranscribed_me;
  std::optional<std::uint64_t> untranscribed_them;
  std::optional<Text> untranscribed_why;
};

// One transcript line.
using Line = BasicLine<std::string>;
// One stored meeting, thinking session or imported recording.
using Note = BasicNote<std::string>;

}  // namespace tirnel::notes
