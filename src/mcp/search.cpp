#include "mcp/search.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "mcp/matching.h"
#include "mcp/meetings.h"
#include "mcp/parallel.h"
#include "notes/note_files.h"

namespace tirnel::mcp {
namespace {

// What a meeting found gives, copied out of its file before the file's buffers are reused.
struct Match {
  std::uint64_t id = 0;
  std::string title;
  std::uint64_t seconds = 0;
  std::string kind;
  std::string attendees;
  std::optional<std::vector<std::string>> excerpts;
};

// What one file gave: its match, or why it was left out.
struct Looked {
  std::optional<Match> match;
  std::optional<LeftOut> left_out;
};

Looked match_file(const std::filesystem::path& file, const Finding& finding) {
  std::optional<Match> match;
  const auto viewed = notes::view_note_file_or_failure(file, [&](const notes::NoteView& note) {
    if (!is_meeting(note) || !in_range(note.id, finding.range) || finding.retention.removes(note)) return;
    const auto attendees = context_view(note.context, "attendees");
    std::optional<std::vector<std::string>> excerpts;
    if (!finding.words.empty()) {
      MeetingTexts texts{note.title, attendees, note.notes, context_view(note.context, "typed"), {}};
      texts.lines.reserve(note.lines.size());
      for (const auto& line : note.lines) texts.lines.push_back(line.text);
      excerpts = meeting_text(texts, finding.words);
      if (!excerpts) return;
    }
    match = Match{note.id, std::string(note.title), note.seconds, std::string(note.kind), std::string(attendees),
                  std::move(excerpts)};
  });
  if (!viewed) return {std::nullopt, left_out_of(file, viewed.error())};
  return {std::move(match), std::nullopt};
}

}  // namespace

Found find_meetings(const std::filesystem::path& notes_folder, const Finding& finding) {
  const auto files = listed_note_files(notes_folder);
  std::vector<Looked> looked(files.size());
  for_each_index(files.size(), [&](std::size_t i) {
    if (notes::has_note_extension(files[i])) looked[i] = match_file(files[i], finding);
  });

  Found result{nlohmann::json::array(), {}};
  std::vector<Match*> found;
  for (auto& file : looked) {
    if (file.match) found.push_back(&*file.match);
    if (file.left_out && (!file.left_out->id || in_range(*file.left_out->id, finding.range))) {
      result.left_out.push_back(std::move(*file.left_out));
    }
  }
  std::stable_sort(found.begin(), found.end(), [](const Match* a, const Match* b) { return a->id > b->id; });
  if (found.size() > finding.limit) found.resize(finding.limit);

  for (auto* match : found) {
    auto item = meeting_summary(match->id, match->title, match->seconds, match->kind, match->attendees);
    if (match->excerpts) item["excerpts"] = std::move(*match->excerpts);
    result.summaries.push_back(std::move(item));
  }
  return result;
}

}  // namespace tirnel::mcp
