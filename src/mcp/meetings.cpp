#include "mcp/meetings.h"

#include <algorithm>

#include <fmt/format.h>

#include "json/release.h"
#include "mcp/parallel.h"
#include "notes/note_files.h"
#include "runtime/clock.h"
#include "settings/settings_file.h"

namespace tirnel::mcp {

UnreadableMeeting::UnreadableMeeting(const std::string& why)
    : std::runtime_error(fmt::format("Couldn't read the meetings on this PC: {}.", why)) {}

std::vector<std::filesystem::path> listed_note_files(const std::filesystem::path& notes_folder) {
  auto files = notes::list_note_files_or_failure(notes_folder);
  if (!files) throw UnreadableMeeting(files.error());
  return std::move(*files);
}

Retention retention_of(const std::filesystem::path& notes_folder) {
  return {settings::stored_notes_retention(notes_folder.parent_path()), runtime::now_millis()};
}

std::optional<notes::Note> read_meeting_entry(const std::filesystem::path& entry, const Retention& retention) {
  if (!notes::has_note_extension(entry)) return std::nullopt;
  auto read = notes::read_note_file_or_failure(entry);
  if (!read) throw UnreadableMeeting(read.error());
  auto& note = *read;
  if (!note || !is_meeting(*note) || retention.removes(*note)) return std::nullopt;
  return std::move(note);
}

std::vector<notes::Note> load_meetings(const std::filesystem::path& notes_folder, const Retention& retention) {
  const auto files = listed_note_files(notes_folder);
  std::vector<std::optional<notes::Note>> read(files.size());
  for_each_index(files.size(), [&](std::size_t i) { read[i] = read_meeting_entry(files[i], retention); });

  std::vector<notes::Note> meetings;
  meetings.reserve(files.size());
  for (auto& note : read) {
    if (note) meetings.push_back(std::move(*note));
  }
  std::stable_sort(meetings.begin(), meetings.end(),
                   [](const notes::Note& a, const notes::Note& b) { return a.id > b.id; });
  return meetings;
}

namespace {

// Frees a meeting without allocating: some of its fields are JSON values (json/release.h).
void free_meeting(notes::Note& meeting) noexcept {
  for (auto* value : {&meeting.template_, &meeting.context, &meeting.share, &meeting.followups}) {
    tirnel::json::release(*value);
  }
  notes::Note gone = std::move(meeting);
}

}  // namespace

MeetingsRelease::~MeetingsRelease() {
  try {
    for_each_index(meetings_.size(), [&](std::size_t i) { free_meeting(meetings_[i]); });
  } catch (...) {
    // No thread to be had (memory short): what is left is freed here.
  }
  for (auto& meeting : meetings_) free_meeting(meeting);
  meetings_.clear();
}

}  // namespace tirnel::mcp
