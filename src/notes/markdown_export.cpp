#include "notes/markdown_export.h"

#include <fmt/format.h>

#include <system_error>

#include "notes/note_files.h"
#include "notes/note_time.h"
#include "notes/prune.h"
#include "notes/questions_block.h"
#include "notes/speaker_label.h"
#include "runtime/atomic_file.h"
#include "runtime/local_time.h"
#include "text/characters.h"
#include "text/text.h"

namespace tirnel::notes {
namespace {

constexpr const char* kStampPattern = "%Y-%m-%d %H%M";
// The longest file name the file systems take, in bytes.
constexpr std::size_t kMaxFileName = 255;

std::string date_stamp(std::uint64_t id) {
  auto at = note_time(id);
  return at ? runtime::format_local_minute(*at, kStampPattern) : std::string();
}

bool kept_in_title(char32_t c) { return text::is_alphanumeric(c) || c == ' ' || c == '-' || c == '_'; }

std::string typed_notes(const nlohmann::json& context) {
  if (!context.is_object()) return {};
  auto typed = context.find("typed");
  if (typed == context.end() || !typed->is_string()) return {};
  return std::string(text::trim(typed->get_ref<const std::string&>()));
}

// Every line "{label}: {text}", one empty line between them and for each break in a text.
std::string markdown_transcript(const std::vector<Line>& lines) {
  std::string joined;
  for (const Line& line : lines) {
    if (&line != &lines.front()) joined += '\n';
    joined += fmt::format("{}: {}", speaker_label(line), line.text);
  }
  return text::replace_all(joined, "\n", "\n\n");
}

// The title cut to `limit` bytes at a character's start, so that a long title still makes a
// file name the file system takes; blanks the cut leaves at the end go too.
std::string fitting_title(std::string title, std::size_t limit) {
  if (title.size() <= limit) return title;
  std::size_t end = 0;
  while (end < title.size()) {
    const std::size_t next = end + text::character_at(title, end).length;
    if (next > limit) break;
    end = next;
  }
  title.resize(end);
  return std::string(text::drop_end_while(title, [](char32_t c) { return c == ' '; }));
}

runtime::Status create_folders(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return runtime::fail(error.message());
  return {};
}

}  // namespace

std::string clean_title(std::string_view title) {
  std::string kept;
  for (std::size_t at = 0; at < title.size();) {
    const text::Character c = text::character_at(title, at);
    if (kept_in_title(c.value)) kept.append(title.substr(at, c.length));
    at += c.length;
  }
  const auto first = kept.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return kept.substr(first, kept.find_last_not_of(' ') - first + 1);
}

MarkdownFile write_markdown(const Note& note) {
  std::string text(text::trim(note.notes));
  if (std::string typed = typed_notes(note.context); !typed.empty()) text += "\n\n---\n\n## My notes\n\n" + typed;
  if (!note.asks.empty()) text += "\n\n---\n\n## Questions" + join_questions(note.asks);
  text += "\n\n---\n\n## Transcript\n\n" + markdown_transcript(note.lines) + "\n";
  const std::string stamp = date_stamp(note.id);
  const std::string title = fitting_title(clean_title(note.title), kMaxFileName - stamp.size() - std::size(" .md") + 1);
  return {fmt::format("{} {}.md", stamp, title), std::move(text)};
}

runtime::Result<std::filesystem::path> export_folder(const std::filesystem::path& documents) {
  auto folder = documents / "Tirnel Notes";
  if (auto made = create_folders(folder); !made) return runtime::fail(made.take_error());
  return folder;
}

runtime::Result<std::filesystem::path> export_note(const std::filesystem::path& folder, const Note& note) {
  MarkdownFile file = write_markdown(note);
  auto path = folder / file.name;
  // Transcripts are private: the user's alone, like the notes folder they come from. The
  // notes stay in that folder, so a copy cut off by a crash is only exported again.
  if (auto written = runtime::replace_file(path, file.text, {.synced = false}); !written) {
    return runtime::fail(written.take_error());
  }
  return path;
}

runtime::Result<ExportedNotes> export_all_notes(const std::filesystem::path& notes_folder,
                                                const std::filesystem::path& folder, runtime::WallTime stamp,
                                                std::optional<std::uint32_t> notes_days) {
  ExportedNotes exported{0, folder / ("All notes " + runtime::format_local_minute(stamp, kStampPattern))};
  if (auto made = create_folders(exported.folder); !made) return runtime::fail(made.take_error());
  std::error_code error;
  std::filesystem::directory_iterator listing(notes_folder, error);
  if (error) return runtime::fail(error.message());
  const auto files = list_note_files_or_failure(notes_folder);
  if (!files) return runtime::fail(files.error().sentence);
  const std::uint64_t now = runtime::now_millis();
  for (const auto& file : *files) {
    auto read = read_note_file_or_failure(file);
    if (!read) return runtime::fail(std::move(read.take_error().why));
    auto& note = *read;
    if (!note || (notes_days && past_retention(*note, *notes_days, now))) continue;
    if (auto written = export_note(exported.folder, *note); !written) return runtime::fail(written.take_error());
    ++exported.count;
  }
  return exported;
}

}  // namespace tirnel::notes
