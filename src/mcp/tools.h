#pragma once
// The four read-only meeting tools of "tools/call".

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "json/writer.h"
#include "notes/note.h"

namespace tirnel::mcp {

// What a tool call answers, as the value it is written from: a tool result of `value`, or a
// tool error whose message is `value`. Its value is freed without allocating (json/release.h),
// so that memory running short while a call is answered, or unwinding from it, ends nothing.
struct ToolAnswer {
  nlohmann::json value;
  bool error = false;
  // The elements of an array in `value`, made while it is written (json/writer.h).
  tirnel::json::Elements elements;

  ToolAnswer(nlohmann::json value, bool error) : value(std::move(value)), error(error) {}
  ToolAnswer(ToolAnswer&&) = default;
  ToolAnswer& operator=(ToolAnswer&&) = delete;
  ~ToolAnswer();
};

// The answer to a "tools/call" with these "params": a tool result or a tool error, which is what
// a shortage while reading the notes folder gives (UnreadableMeeting). A result that lacks the
// meetings of files left out (LeftOut) names them under "left_out".
ToolAnswer call_tool(const std::filesystem::path& notes_folder, const nlohmann::json& params);

// Written {"content": [{"type": "text", "text": value as pretty JSON}], "structuredContent": value}.
ToolAnswer tool_result(nlohmann::json value);

// Written {"content": [{"type": "text", "text": message}], "isError": true}.
ToolAnswer tool_error(const std::string& message);

// The answer's "result" as compact JSON appended to `text`, and the bytes that adds. The pretty
// text of a value is written once, straight into its place.
void append_answer(const ToolAnswer& answer, std::string& text);
std::size_t answer_size(const ToolAnswer& answer);

// {attendees, date, id (as text), kind, minutes, title}.
nlohmann::json meeting_summary(const notes::Note& note);
nlohmann::json meeting_summary(std::uint64_t id, std::string_view title, std::uint64_t seconds, std::string_view kind,
                               std::string_view attendees);

// The "since" and "until" bounds of a call's arguments, as Unix ms; a bound that is
// missing, not a text or not a date is none.
struct DateRange {
  std::optional<std::int64_t> since;
  std::optional<std::int64_t> until;
};
DateRange date_range(const nlohmann::json& arguments);

// Whether the meeting was created on or after `since` and at most one day after `until`.
bool in_range(const notes::Note& note, const DateRange& range);
bool in_range(std::uint64_t id, const DateRange& range);

}  // namespace tirnel::mcp
