#include "notes/note_files.h"

#include <system_error>

#include "json/reader.h"
#include "notes/note_record.h"
#include "runtime/files.h"
#include "runtime/kept_file.h"
#include "text/utf8.h"

namespace tirnel::notes {

bool has_note_extension(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  const auto dot = name.rfind('.');
  return dot != std::string::npos && dot != 0 && name.compare(dot + 1, std::string::npos, "json") == 0;
}

std::vector<std::filesystem::path> list_note_files(const std::filesystem::path& folder) {
  auto files = list_note_files_or_failure(folder);
  return files ? std::move(*files) : std::vector<std::filesystem::path>();
}

runtime::Result<std::vector<std::filesystem::path>, runtime::ReadFailure> list_note_files_or_failure(
    const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  if (error == std::errc::no_such_file_or_directory) return files;
  if (error) return runtime::Failure<runtime::ReadFailure>{runtime::read_failure(error.value())};
  for (auto it = entries; it != std::filesystem::directory_iterator();) {
    // Only the folder's own files: a link (or a pipe) named like a note would have whatever
    // it points at read and handed on as a note.
    std::error_code unknown;
    if (has_note_extension(it->path()) && it->symlink_status(unknown).type() == std::filesystem::file_type::regular) {
      files.push_back(it->path());
    }
    if (it.increment(error); error) return runtime::Failure<runtime::ReadFailure>{runtime::read_failure(error.value())};
  }
  return files;
}

namespace {

// Reads the file into this thread's buffer and calls `use(T&)` with its record; false when
// the file is not there or is unusable, is not UTF-8 or does not parse as a T; error, a read
// that failed for the moment.
template <class T, class Use>
runtime::Result<bool, runtime::KeptRead> use_note_file(const std::filesystem::path& path, Use&& use) {
  // One buffer per thread serves file after file; a huge file's is not kept.
  constexpr std::size_t kKeptBuffer = std::size_t{16} << 20;
  thread_local std::string content;
  const auto release = [] {
    if (content.capacity() > kKeptBuffer) content = std::string();
  };
  if (auto read = runtime::read_kept_file_into(path, content, json::detail::fast_padding, max_note_file_size);
      read.state != runtime::KeptState::present) {
    release();
    if (read.state == runtime::KeptState::failed_for_now) return runtime::Failure<runtime::KeptRead>{std::move(read)};
    return false;
  }
  // A text the fast parser takes is valid UTF-8; any other goes through the UTF-8 check
  // and the strict reader.
  const bool read = json::detail::use_text_fast<T>(content, /*padded=*/true, use) ||
                    (text::is_valid_utf8(content) && json::detail::use_text_strict<T>(content, use).ok());
  release();
  return read;
}

}  // namespace

std::optional<Note> read_note_file(const std::filesystem::path& path) {
  auto note = read_note_file_or_failure(path);
  return note ? std::move(*note) : std::nullopt;
}

bool view_note_file(const std::filesystem::path& path, const std::function<void(const NoteView&)>& use) {
  const auto viewed = view_note_file_or_failure(path, use);
  return viewed && *viewed;
}

runtime::Result<std::optional<Note>, runtime::KeptRead> read_note_file_or_failure(const std::filesystem::path& path) {
  std::optional<Note> note;
  auto read = use_note_file<Note>(path, [&](Note& read) { note.emplace(std::move(read)); });
  if (!read) return runtime::Failure<runtime::KeptRead>{read.take_error()};
  return note;
}

runtime::Result<bool, runtime::KeptRead> view_note_file_or_failure(const std::filesystem::path& path,
                                                                   const std::function<void(const NoteView&)>& use) {
  return use_note_file<NoteView>(path, [&](const NoteView& view) { use(view); });
}

}  // namespace tirnel::notes
