/*
 * Answers the meeting tools by name: call_tool hands its parameters to answer_tool, which sends
 * searching and listing through find_meetings, and the other two tools through load_meetings. The
 * handlers read arguments through member, so limits and dates that are absent or of the wrong type
 * fall back to a default or to no bound. Each returns a ToolAnswer holding a JSON value, which
 * append_answer turns into text and answer_size measures; these two must stay in step. A meeting's
 * id doubles as its creation time in Unix ms, which is why ids are compared with dates and
 * formatted as dates.
 */
#include "mcp/tools.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "json/release.h"
#include "json/writer.h"
#include "mcp/dates.h"
#include "mcp/matching.h"
#include "mcp/meetings.h"
#include "mcp/search.h"
#include "mcp/transcript.h"
#include "runtime/clock.h"
#include "text/utf8.h"

namespace tirnel::mcp {
namespace {


constexpr std::int64_t kDayMillis = 86'400'000;
// The reach of list_action_items when no "since" is given: 14 × 86,400,000 = 1,209,600,000 ms.
constexpr std::int64_t kActionItemsReach = 14 * kDayMillis;
constexpr std::size_t kTranscriptCharacters = 120'000;

// `fallback` stands in for a limit that is missing or unusable; `most` caps one that is given.
struct Limit {
  std::uint64_t fallback;
  std::uint64_t most;
};
constexpr Limit kSearchLimit{10, 50};
constexpr Limit kListLimit{20, 100};

// A missing key and a value that is no object both give one shared null, so callers can chain
// lookups and test only the type. The reference points into `object`, which must outlive it.
const nlohmann::json& member(const nlohmann::json& object, const char* key) {
  static const nlohmann::json missing;
  if (!object.is_object()) return missing;
  auto found = object.find(key);
  return found == object.end() ? missing : *found;
}

// The JSON library keeps signed and unsigned integers apart, so both are tried. -1, 5.0 and the
// text "5" all give none.
std::optional<std::uint64_t> non_negative_integer(const nlohmann::json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  }
  return std::nullopt;
}

// With kSearchLimit, a missing limit or -3 gives 10, 0 gives 1 and 500 gives 50.
std::uint64_t limit_of(const nlohmann::json& arguments, Limit limit) {
  auto given = non_negative_integer(member(arguments, "limit"));
  if (!given) return limit.fallback;
  return std::clamp<std::uint64_t>(*given, 1, limit.most);
}

std::optional<std::int64_t> date_argument(const nlohmann::json& arguments, const char* key) {
  const auto& value = member(arguments, key);
  if (!value.is_string()) return std::nullopt;
  return parse_date(value.get_ref<const std::string&>());
}

// Digits with an optional leading "+", within 64 bits.
std::optional<std::uint64_t> parse_id_text(const std::string& text) {
  std::size_t at = !text.empty() && text.front() == '+' ? 1 : 0;
  if (at == text.size()) return std::nullopt;
  std::uint64_t value = 0;
  for (; at < text.size(); ++at) {
    if (text[at] < '0' || text[at] > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(text[at] - '0');
    // Tested before multiplying, as unsigned overflow would wrap unnoticed. UINT64_MAX ends in 5:
    // after 1844674407370955161 a digit 5 still fits, while 6 is refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Summaries give ids as text, so text is tried first; a plain number is taken too. Text that does
// not parse falls through and gives none.
std::optional<std::uint64_t> wanted_id(const nlohmann::json& arguments) {
  const auto& id = member(arguments, "id");
  if (id.is_string()) {
    if (auto parsed = parse_id_text(id.get_ref<const std::string&>())) return parsed;
  }
  return non_negative_integer(id);
}

// Ids past the signed range lie after every parsable date.
std::int64_t signed_id(std::uint64_t id) { return static_cast<std::int64_t>(std::min<std::uint64_t>(id, INT64_MAX)); }

// Names under "left_out", newest first, the files left out that may hold a meeting of the
// answer, so that the assistant knows what it lacks: the id and date that a file's name gives,
// else the name. Nothing is added when there are none.
void name_left_out(nlohmann::json& value, std::vector<LeftOut> left_out) {
  if (left_out.empty()) return;
  // Files with an id come before those without. Two without one compare as equal, and the stable
  // sort keeps them in the order they came.
  std::stable_sort(left_out.begin(), left_out.end(), [](const LeftOut& a, const LeftOut& b) {
    return a.id.has_value() != b.id.has_value() ? a.id.has_value() : a.id > b.id;
  });
  auto& items = value["left_out"] = nlohmann::json::array();
  for (const LeftOut& file : left_out) {
    auto& item = items.emplace_back(nlohmann::json::value_t::object);
    if (file.id) {
      item["id"] = std::to_string(*file.id);
      item["date"] = format_date(*file.id);
    } else {
      item["file"] = file.file;
    }
    item["why"] = fmt::format("Its file couldn't be read: {}.", file.why);
  }
}

ToolAnswer found_meetings(Found found) {
  ToolAnswer answer = tool_result(nlohmann::json(nlohmann::json::value_t::object));
  answer.value["meetings"] = std::move(found.summaries);
  name_left_out(answer.value, std::move(found.left_out));
  return answer;
}

ToolAnswer search_meetings(const std::filesystem::path& notes_folder, const nlohmann::json& arguments,
                               const Retention& retention) {
  Finding finding{query_words(member(arguments, "query")), limit_of(arguments, kSearchLimit), date_range(arguments),
                  retention};
  if (finding.words.empty()) {
    // Every call reads every file, even one with nothing to search for.
    find_meetings(notes_folder, {{}, 0, {}});
    // The read above comes first and its result is dropped; an exception from it takes the place
    // of this message.
    return tool_error("Give some words to search for.");
  }
  return found_meetings(find_meetings(notes_folder, finding));
}

ToolAnswer list_meetings(const std::filesystem::path& notes_folder, const nlohmann::json& arguments,
                             const Retention& retention) {
  return found_meetings(
      find_meetings(notes_folder, {{}, limit_of(arguments, kListLimit), date_range(arguments), retention}));
}

// The meeting's texts are moved into the answer: the meetings are freed once it is built.
ToolAnswer get_meeting(Meetings& meetings, const nlohmann::json& arguments) {
  const auto id = wanted_id(arguments);
  if (!id) return tool_error("Give the meeting id.");
  const auto meeting = std::find_if(meetings.notes.begin(), meetings.notes.end(),
                                    [&](const notes::Note& note) { return note.id == *id; });
  if (meeting == meetings.notes.end()) {
    // Not found is said only when no file left out may hold it.
    for (const LeftOut& file : meetings.left_out) {
      // A file without an id never equals a wanted one here, so it is left to the next loop.
      if (file.id == *id) return tool_error(fmt::format("Couldn't read that meeting on this PC: {}.", file.why));
    }
    // Runs only after the whole list had no exact match; the first file whose name gives no id is
    // then named as the possible holder.
    for (const LeftOut& file : meetings.left_out) {
      if (!file.id) {
        return tool_error(fmt::format("No meeting with that id could be read on this PC: its file may be {}, "
                                      "which couldn't be read ({}).",
                                      file.file, file.why));
      }
    }
    return tool_error("No meeting with that id on this PC.");
  }

  // Made before anything is moved out of the meeting. The questions, answers and notes moved below
  // must not be read again afterwards.
  ToolAnswer answer = tool_result(meeting_summary(*meeting));
  auto& value = answer.value;
  value["my_notes"] = context_text(*meeting, "typed");
  auto& questions = value["questions"] = nlohmann::json::array();
  for (auto& ask : meeting->asks) {
    auto& question = questions.emplace_back(nlohmann::json::value_t::object);
    question["question"] = std::move(ask.q);
    question["answer"] = std::move(ask.a);
  }
  // Only the JSON value true asks for the transcript: 1, the text "true" and a missing argument do
  // not.
  if (member(arguments, "include_transcript") == nlohmann::json(true)) {
    auto transcript = transcript_text(meeting->lines);
    // The limit counts characters, not bytes. The mark is added after the cut, so a shortened
    // transcript runs past the limit by the mark's length.
    if (text::count_characters(transcript) > kTranscriptCharacters) {
      transcript = std::string(text::first_characters(transcript, kTranscriptCharacters));
      transcript += "\n[transcript shortened]";
    }
    value["transcript"] = std::move(transcript);
  }
  value["notes"] = std::move(meeting->notes);
  return answer;
}

// The items are kept as their texts and made into objects one at a time while the answer is
// written: a tree of a million of them would take several times the reply.
ToolAnswer list_action_items(const Meetings& meetings, const nlohmann::json& arguments) {
  const auto now = static_cast<std::int64_t>(runtime::now_millis());
  // A clock at 1,700,000,000,000 gives 1,698,790,400,000; the floor of 0 holds for a clock less
  // than 14 days past the epoch.
  const std::int64_t since =
      date_argument(arguments, "since").value_or(std::max<std::int64_t>(now - kActionItemsReach, 0));
  const WordSet words = query_words(member(arguments, "query"));
  // One per meeting that has items, shared by index, so that its title, date and id are not stored
  // again for each item.
  struct Source {
    std::string meeting, date, id;
  };
  struct Items {
    std::vector<Source> sources;
    std::vector<std::pair<std::string, std::size_t>> items;  // a text and its source
  };
  // Shared, because the callback below runs while the answer is written, after this function has
  // returned.
  auto found = std::make_shared<Items>();
  for (const auto& meeting : meetings.notes) {
    if (signed_id(meeting.id) < since) continue;
    if (!words.empty() && !meeting_text(meeting, words)) continue;
    auto texts = action_items(meeting);
    if (texts.empty()) continue;
    found->sources.push_back({meeting.title, format_date(meeting.id), std::to_string(meeting.id)});
    // The source was pushed just before, so its index is the size less one: items of the third
    // meeting kept point to 2.
    for (auto& text : texts) found->items.emplace_back(std::move(text), found->sources.size() - 1);
  }
  ToolAnswer answer = tool_result(nlohmann::json(nlohmann::json::value_t::object));
  // Stays empty in the tree; the elements refer to it by address. That address holds while
  // "left_out" is added and the answer is moved, but replacing or erasing this member would leave
  // it dangling.
  const auto& items = answer.value["action_items"] = nlohmann::json::array();
  // Built member by member: an object built from braces leaves a pair per member whose freeing
  // allocates (json/release.h), which memory running short would turn into the end of the
  // process.
  answer.elements = {&items, found->items.size(), [found](std::size_t index, nlohmann::json& item) {
                       const auto& [text, from] = found->items[index];
                       const Source& source = found->sources[from];
                       item = nlohmann::json(nlohmann::json::value_t::object);
                       // Copied, not moved: append_answer writes the value twice, so each index is
                       // asked for more than once.
                       item["item"] = text;
                       item["meeting"] = source.meeting;
                       item["date"] = source.date;
                       item["id"] = source.id;
                     }};
  std::vector<LeftOut> left_out;
  for (const LeftOut& file : meetings.left_out) {
    // A file without an id may be of any date, so it is named too; one dated before `since` could
    // not have added items.
    if (!file.id || signed_id(*file.id) >= since) left_out.push_back(file);
  }
  name_left_out(answer.value, std::move(left_out));
  return answer;
}

// Ends inside an open quote, as the pretty JSON is escaped into that string and kResultMiddle
// closes it. kErrorStart opens none, because the message is written as a JSON string with its own
// quotes.
constexpr std::string_view kResultStart = R"({"content":[{"text":")";
constexpr std::string_view kResultMiddle = R"(","type":"text"}],"structuredContent":)";
constexpr std::string_view kResultEnd = "}";
constexpr std::string_view kErrorStart = R"({"content":[{"text":)";
constexpr std::string_view kErrorEnd = R"(,"type":"text"}],"isError":true})";

}  // namespace

// Runs for moved-from answers as well, whose value the JSON library leaves null.
ToolAnswer::~ToolAnswer() { tirnel::json::release(value); }

ToolAnswer tool_result(nlohmann::json value) { return {std::move(value), false}; }

ToolAnswer tool_error(const std::string& message) { return {message, true}; }

void append_answer(const ToolAnswer& answer, std::string& text) {
  if (answer.error) {
    text += kErrorStart;
    tirnel::json::append(answer.value, tirnel::json::Layout::Compact, text, answer.elements);
    text += kErrorEnd;
    return;
  }
  text += kResultStart;
  tirnel::json::append_inside_text(answer.value, tirnel::json::Layout::Pretty, text, answer.elements);
  text += kResultMiddle;
  tirnel::json::append(answer.value, tirnel::json::Layout::Compact, text, answer.elements);
  text += kResultEnd;
}

// Mirrors append_answer piece by piece, with the same layouts and elements; a change to either
// must be made in both.
std::size_t answer_size(const ToolAnswer& answer) {
  if (answer.error) {
    return kErrorStart.size() + tirnel::json::written_size(answer.value, tirnel::json::Layout::Compact, answer.elements) +
           kErrorEnd.size();
  }
  return kResultStart.size() +
         tirnel::json::size_inside_text(answer.value, tirnel::json::Layout::Pretty, answer.elements) +
         kResultMiddle.size() + tirnel::json::written_size(answer.value, tirnel::json::Layout::Compact, answer.elements) +
         kResultEnd.size();
}

nlohmann::json meeting_summary(const notes::Note& note) {
  return meeting_summary(note.id, note.title, note.seconds, note.kind, context_view(note.context, "attendees"));
}

nlohmann::json meeting_summary(std::uint64_t id, std::string_view title, std::uint64_t seconds, std::string_view kind,
                     std::string_view attendees) {
  nlohmann::json summary(nlohmann::json::value_t::object);
  // Text keeps every digit for readers that hold numbers as doubles, where 9007199254740993 would
  // become 9007199254740992.
  summary["id"] = std::to_string(id);
  summary["title"] = std::string(title);
  summary["date"] = format_date(id);
  // Halves round up: 89 seconds give 1 minute, 90 give 2 and 29 give 0.
  summary["minutes"] = std::round(static_cast<double>(seconds) / 60.0);
  summary["kind"] = std::string(kind);
  summary["attendees"] = std::string(attendees);
  return summary;
}

DateRange date_range(const nlohmann::json& arguments) {
  return {date_argument(arguments, "since"), date_argument(arguments, "until")};
}

bool in_range(const notes::Note& note, const DateRange& range) { return in_range(note.id, range); }

bool in_range(std::uint64_t note_id, const DateRange& range) {
  const auto id = signed_id(note_id);
  if (range.since && id < *range.since) return false;
  // The bound itself is included: with `until` at 1,000,000,000, id 1,086,400,000 is in range and
  // 1,086,400,001 is not.
  if (range.until && id > *range.until + kDayMillis) return false;
  return true;
}

namespace {

ToolAnswer answer_tool(const std::filesystem::path& notes_folder, const nlohmann::json& params) {
  const auto& name = member(params, "name");
  const auto& arguments = member(params, "arguments");
  // A name that is not a text becomes empty and ends at "Unknown tool.", after the meetings have
  // been loaded.
  const std::string tool = name.is_string() ? name.get<std::string>() : "";
  const Retention retention = retention_of(notes_folder);
  // These two read every file too, but keep only the meetings they answer with.
  if (tool == "search_meetings") return search_meetings(notes_folder, arguments, retention);
  if (tool == "list_meetings") return list_meetings(notes_folder, arguments, retention);
  auto meetings = load_meetings(notes_folder, retention);
  // Declared after `meetings` so that it is destroyed first, while the notes it refers to still
  // exist.
  const MeetingsRelease release(meetings.notes);
  if (tool == "get_meeting") return get_meeting(meetings, arguments);
  if (tool == "list_action_items") return list_action_items(meetings, arguments);
  return tool_error("Unknown tool.");
}

}  // namespace

// Only UnreadableMeeting becomes a tool error; other exceptions pass on to the caller.
ToolAnswer call_tool(const std::filesystem::path& notes_folder, const nlohmann::json& params) {
  try {
    return answer_tool(notes_folder, params);
  } catch (const UnreadableMeeting& failure) {
    return tool_error(failure.what());
  }
}

}  // namespace tirnel::mcp
