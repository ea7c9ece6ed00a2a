#include "notes/store.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <string>
#include <system_error>
#include <vector>

#include "cloud/selected_workspace.h"
#include "json/writer.h"
#include "notes/meeting_cloud.h"
#include "notes/note_files.h"
#include "notes/note_record.h"
#include "notes/deleted_meetings.h"
#include "notes/prune.h"
#include "runtime/atomic_file.h"
#include "runtime/clock.h"
#include "runtime/files.h"
#include "text/utf8.h"

namespace tirnel::notes {
namespace {

constexpr const char* kNoteGone = "That note is gone.";
constexpr const char* kFollowupGone = "That follow-up is gone.";

constexpr auto interrupted_save_age = std::chrono::minutes(10);

std::string system_message(int error) { return std::generic_category().message(error); }

std::filesystem::path note_path(const std::filesystem::path& folder, std::uint64_t id, const char* extension) {
  return folder / (std::to_string(id) + extension);
}

}  // namespace

std::filesystem::path existing_notes_dir(const std::filesystem::path& data_folder) { return data_folder / "notes"; }

std::filesystem::path notes_dir(const std::filesystem::path& data_folder) {
  auto folder = existing_notes_dir(data_folder);
  (void)runtime::create_private_folders(folder);  // a save reports what failed
  return folder;
}

runtime::Status save_note(const std::filesystem::path& data_folder, const Note& note) {
  const std::string content = json::to_text(note, json::Layout::Pretty);
  const auto folder = notes_dir(data_folder);
  const auto temporary = note_path(folder, note.id, ".tmp");
  const auto final_path = note_path(folder, note.id, ".json");
  // Held across the write, which also orders two saves of one note (they share `{id}.tmp`).
  const auto deleted = DeletedMeetings::read(data_folder);
  if (!deleted) return runtime::fail(deleted.error());
  if (deleted->holds(note.id)) return runtime::fail(std::string(kNoteDeleted));
  // Meeting transcripts are private: readable by the user only.
  return runtime::replace_file(final_path, content, {.mode = 0600, .temporary = temporary});
}

std::size_t remove_interrupted_saves(const std::filesystem::path& data_folder) {
  const auto folder = existing_notes_dir(data_folder);
  const auto now = runtime::clock().wall_now();
  return runtime::remove_files_named(folder, [&folder, now](const std::string& name) {
    std::uint64_t id = 0;
    const auto read = std::from_chars(name.data(), name.data() + name.size(), id);
    if (read.ec != std::errc() || note_path(folder, id, ".tmp").filename() != name) return false;
    // The name tells no process: a file written lately may be a save of another instance
    // that is still ending. A save takes far less than this.
    std::error_code error;
    const auto written = std::filesystem::last_write_time(folder / name, error);
    return !error && std::chrono::file_clock::to_sys(written) < now - interrupted_save_age;
  });
}

runtime::Status store_note(const std::filesystem::path& data_folder, Note& note) {
  note.updated = runtime::now_millis();
  if (auto saved = save_note(data_folder, note); !saved) return saved;
  if (auto cloud = meeting_cloud()) cloud->queue_meeting_upload(note.id, UploadLane::stored);
  return {};
}

runtime::Result<Note> notes_get(const std::filesystem::path& data_folder, std::uint64_t id) {
  auto content = runtime::read_file(note_path(notes_dir(data_folder), id, ".json"), max_note_file_size);
  if (!content || !text::is_valid_utf8(*content)) return runtime::fail(kNoteGone);
  return deserialize_note(*content);
}

nlohmann::json notes_list(const std::filesystem::path& data_folder, std::optional<std::uint32_t> notes_days) {
  struct Listed {
    std::uint64_t id;
    nlohmann::json item;
  };
  const std::uint64_t now = runtime::now_millis();
  std::vector<Listed> listed;
  for (const auto& file : list_note_files(notes_dir(data_folder))) {
    view_note_file(file, [&](const NoteView& note) {
      if (notes_days && past_retention(note, *notes_days, now)) return;
      nlohmann::json template_name;
      if (note.template_.is_object()) {
        if (auto name = note.template_.find("name"); name != note.template_.end()) template_name = *name;
      }
      listed.push_back({note.id,
                        {{"id", note.id},
                         {"keep", note.keep},
                         {"kind", note.kind},
                         {"seconds", note.seconds},
                         {"template", std::move(template_name)},
                         {"title", note.title}}});
    });
  }
  std::stable_sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) { return a.id > b.id; });
  auto items = nlohmann::json::array();
  for (auto& note : listed) items.push_back(std::move(note.item));
  return items;
}

runtime::Status notes_keep(const std::filesystem::path& data_folder, std::uint64_t id, bool keep) {
  auto note = notes_get(data_folder, id);
  if (!note) return runtime::fail(note.error());
  note->keep = keep;
  return store_note(data_folder, *note);
}

runtime::Status notes_delete(const std::filesystem::path& data_folder, std::uint64_t id) {
  {
    // Held from the file's removal to the record of it: a save or a sync's download meanwhile
    // would bring the meeting back.
    auto deleted = DeletedMeetings::read(data_folder);
    if (!deleted) return runtime::fail(deleted.error());
    if (::unlink(note_path(notes_dir(data_folder), id, ".json").c_str()) != 0) {
      return runtime::fail(system_message(errno));
    }
    deleted->add(id, cloud::selected_workspace().load());
  }
  if (auto cloud = meeting_cloud()) cloud->delete_remote_meeting(id);
  return {};
}

runtime::Status notes_followup(const std::filesystem::path& data_folder, std::uint64_t id, std::size_t index,
                               std::optional<bool> done, std::optional<bool> added) {
  auto note = notes_get(data_folder, id);
  if (!note) return runtime::fail(note.error());
  auto& followups = note->followups;
  if (!followups.is_array() || index >= followups.size()) return runtime::fail(kFollowupGone);
  auto& followup = followups[index];
  if (followup.is_null()) followup = nlohmann::json::object();
  // A follow-up that is no object cannot hold marks; it is left as it is.
  if (!followup.is_object()) return runtime::fail(kFollowupGone);
  if (done) followup["done"] = *done;
  if (added) followup["added"] = *added;
  return store_note(data_folder, *note);
}

runtime::Result<std::map<std::uint64_t, Note>> read_local_notes(const std::filesystem::path& data_folder) {
  auto files = list_note_files_or_failure(notes_dir(data_folder));
  if (!files) return runtime::fail(files.take_error());
  std::map<std::uint64_t, Note> notes;
  for (const auto& file : *files) {
    auto note = read_note_file_or_failure(file);
    if (!note) return runtime::fail(note.take_error());
    if (*note) notes.insert_or_assign((*note)->id, std::move(**note));
  }
  return notes;
}

}  // namespace tirnel::notes
