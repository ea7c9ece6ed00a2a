#include "mcp/meetings.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <system_error>

#include <fmt/format.h>

#include "json/release.h"
#include "mcp/parallel.h"
#include "notes/note_files.h"
#include "runtime/clock.h"
#include "runtime/files.h"
#include "settings/settings_file.h"

namespace tirnel::mcp {

UnreadableMeeting::UnreadableMeeting(const std::string& why)
    : std::runtime_error(fmt::format("Couldn't read the meetings on this PC: {}.", why)) {}

namespace {

// The tool server's log is its standard error, which the assistant keeps; every call reads the
// folder again, so a line is written once while it stays the same. The empty line, not written,
// ends a run of one line.
void log_once(const std::string& line) {
  static std::string last;
  if (line == last) return;
  last = line;
  if (!line.empty()) std::fprintf(stderr, "%s\n", line.c_str());
}

std::optional<std::uint64_t> id_of_name(const std::string& name) {
  std::uint64_t id = 0;
  const auto read = std::from_chars(name.data(), name.data() + name.size(), id);
  if (read.ec != std::errc() || std::to_string(id) + ".json" != name) return std::nullopt;
  return id;
}

}  // namespace

LeftOut left_out_of(const std::filesystem::path& file, const runtime::KeptRead& failed) {
  if (failed.shortage) throw UnreadableMeeting(failed.why);
  std::string name = file.filename().string();
  const auto id = id_of_name(name);
  return {std::move(name), id, failed.why};
}

std::vector<std::filesystem::path> listed_note_files(const std::filesystem::path& notes_folder) {
  auto files = notes::list_note_files_or_failure(notes_folder);
  if (files) {
    log_once("");
    return std::move(*files);
  }
  const runtime::ReadFailure& failure = files.error();
  if (failure.passing) throw UnreadableMeeting(failure.sentence);
  // A folder that is no folder holds no meetings, as a missing one does; the user is told why.
  log_once(fmt::format("Tirnel: the notes folder {} can't be read ({}), so no meetings are served.", notes_folder.string(),
                       failure.sentence));
  return {};
}

Retention retention_of(const std::filesystem::path& notes_folder) {
  return {settings::stored_notes_retention(notes_folder.parent_path()), runtime::now_millis()};
}

MeetingEntry read_meeting_entry(const std::filesystem::path& entry, const Retention& retention) {
  if (!notes::has_note_extension(entry)) return {};
  auto read = notes::read_note_file_or_failure(entry);
  if (!read) return {std::nullopt, left_out_of(entry, read.error())};
  auto& note = *read;
  if (!note || !is_meeting(*note) || retention.removes(*note)) return {};
  return {std::move(note), std::nullopt};
}

Meetings load_meetings(const std::filesystem::path& notes_folder, const Retention& retention) {
  const auto files = listed_note_files(notes_folder);
  std::vector<MeetingEntry> read(files.size());
  for_each_index(files.size(), [&](std::size_t i) { read[i] = read_meeting_entry(files[i], retention); });

  Meetings meetings;
  meetings.notes.reserve(files.size());
  for (auto& entry : read) {
    if (entry.meeting) meetings.notes.push_back(std::move(*entry.meeting));
    if (entry.left_out) meetings.left_out.push_back(std::move(*entry.left_out));
  }
  std::stable_sort(meetings.notes.begin(), meetings.notes.end(),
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
