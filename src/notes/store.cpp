#include "notes/store.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/core.h>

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
#include "runtime/kept_file.h"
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

// Runs `write` with the save lock held, once a meeting deleted here was refused: no other save
// and no deletion falls within it. The lock also orders two saves of one note, which share
// `{id}.tmp`. Held only across the reading and writing of files, never across a request.
runtime::Status with_save_lock(const std::filesystem::path& data_folder, std::uint64_t id,
                               const std::function<runtime::Status()>& write) {
  const auto deleted = DeletedMeetings::read(data_folder);
  if (!deleted) return runtime::fail(deleted.error());
  if (deleted->holds(id)) return runtime::fail(std::string(kNoteDeleted));
  return write();
}

runtime::Status write_note_file(const std::filesystem::path& folder, std::uint64_t id, std::string_view content) {
  // Meeting transcripts are private: readable by the user only.
  return runtime::replace_file(note_path(folder, id, ".json"), content,
                               {.mode = 0600, .temporary = note_path(folder, id, ".tmp")});
}

void queue_stored_upload(std::uint64_t id) {
  if (auto cloud = meeting_cloud()) cloud->queue_meeting_upload(id, UploadLane::stored);
}

// The note stored as `{id}.json`, or why there is none: kNoteGone when it is not there or is
// unusable, the reader's description when it is no valid note. `for_now` when its read failed
// for the moment: then no work may take it for a note that is not there, nor write over it.
struct StoredNote {
  runtime::Result<Note> note;
  bool for_now = false;
};

StoredNote read_stored(const std::filesystem::path& data_folder, std::uint64_t id) {
  auto file = runtime::read_kept_file(note_path(notes_dir(data_folder), id, ".json"), max_note_file_size);
  switch (file.state) {
    case runtime::KeptState::present:
      if (!text::is_valid_utf8(file.content)) return {runtime::fail(kNoteGone)};
      return {deserialize_note(file.content)};
    case runtime::KeptState::failed_for_now:
      return {runtime::fail(note_unreadable_now(file.why)), true};
    case runtime::KeptState::absent:
    case runtime::KeptState::unusable:
      break;
  }
  return {runtime::fail(kNoteGone)};
}

}  // namespace

std::string note_unreadable_now(const std::string& why) {
  return fmt::format("Couldn't read the note right now ({}). Try again.", why);
}

std::filesystem::path existing_notes_dir(const std::filesystem::path& data_folder) { return data_folder / "notes"; }

std::filesystem::path notes_dir(const std::filesystem::path& data_folder) {
  auto folder = existing_notes_dir(data_folder);
  (void)runtime::create_private_folders(folder);  // a save reports what failed
  return folder;
}

runtime::Status save_note(const std::filesystem::path& data_folder, const Note& note) {
  const std::string content = json::to_text(note, json::Layout::Pretty);
  const auto folder = notes_dir(data_folder);
  return with_save_lock(data_folder, note.id, [&] { return write_note_file(folder, note.id, content); });
}

runtime::Result<Note> change_note(const std::filesystem::path& data_folder, std::uint64_t id, const NoteChange& change,
                                  ChangeRules rules) {
  std::optional<Note> changed;
  auto written = with_save_lock(data_folder, id, [&]() -> runtime::Status {
    auto stored = read_stored(data_folder, id);
    if (stored.note) {
      changed = std::move(*stored.note);
    } else if (rules.anew_when_unreadable && !stored.for_now) {
      changed.emplace().id = id;
    } else {
      return runtime::fail(stored.note.take_error());
    }
    if (auto applied = change(*changed); !applied) return applied;
    if (rules.stamped) changed->updated = runtime::now_millis();
    return write_note_file(notes_dir(data_folder), id, json::to_text(*changed, json::Layout::Pretty));
  });
  if (!written) return runtime::fail(written.take_error());
  if (rules.stamped) queue_stored_upload(id);
  return std::move(*changed);
}

NoteChange recording_change(Note recorded) {
  return [recorded = std::move(recorded)](Note& stored) mutable {
    recorded.notes = std::move(stored.notes);
    recorded.followups = std::move(stored.followups);
    recorded.asks = std::move(stored.asks);
    recorded.share = std::move(stored.share);
    recorded.keep = stored.keep;
    recorded.updated = stored.updated;
    stored = std::move(recorded);
    return runtime::Status();
  };
}

runtime::Result<bool> save_note_if(const std::filesystem::path& data_folder, Note& note,
                                   const std::function<bool(Note& note, const Note* stored)>& wanted) {
  bool saved = false;
  auto written = with_save_lock(data_folder, note.id, [&]() -> runtime::Status {
    auto stored = read_stored(data_folder, note.id);
    if (stored.for_now) return runtime::fail(stored.note.take_error());
    if (!wanted(note, stored.note ? &*stored.note : nullptr)) return {};
    saved = true;
    return write_note_file(notes_dir(data_folder), note.id, json::to_text(note, json::Layout::Pretty));
  });
  if (!written) return runtime::fail(written.take_error());
  return saved;
}

runtime::Result<bool> remove_note_file_if(const std::filesystem::path& data_folder, const std::filesystem::path& file,
                                          const std::function<runtime::Result<bool>()>& still_wanted) {
  const auto deleted = DeletedMeetings::read(data_folder);
  if (!deleted) return runtime::fail(deleted.error());
  auto wanted = still_wanted();
  if (!wanted) return runtime::fail(wanted.take_error());
  if (!*wanted) return false;
  std::error_code error;
  const bool removed = std::filesystem::remove(file, error);
  if (error) return runtime::fail(error.message());
  return removed;
}

bool was_deleted_here(const std::filesystem::path& data_folder, std::uint64_t id) {
  // A list that can't be read for the moment stops no meeting: the deletion itself fails then,
  // and the next look finds one that went through.
  const auto deleted = DeletedMeetings::read(data_folder);
  return deleted && deleted->holds(id);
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
  queue_stored_upload(note.id);
  return {};
}

runtime::Result<Note> notes_get(const std::filesystem::path& data_folder, std::uint64_t id) {
  return read_stored(data_folder, id).note;
}

runtime::Result<bool> remove_note_deleted_elsewhere(const std::filesystem::path& data_folder, std::uint64_t id,
                                                    std::uint64_t deleted_at) {
  return remove_note_file_if(data_folder, note_path(notes_dir(data_folder), id, ".json"), [&]() -> runtime::Result<bool> {
    auto stored = read_stored(data_folder, id);
    if (stored.for_now) return runtime::fail(stored.note.take_error());
    return stored.note && stored.note->updated <= deleted_at;
  });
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
  auto kept = change_note(data_folder, id, [keep](Note& note) {
    note.keep = keep;
    return runtime::Status();
  });
  if (!kept) return runtime::fail(kept.take_error());
  return {};
}

runtime::Status notes_delete(const std::filesystem::path& data_folder, std::uint64_t id) {
  {
    // Held from the file's removal to the record of it: a save or a sync's download meanwhile
    // would bring the meeting back.
    auto deleted = DeletedMeetings::read(data_folder);
    if (!deleted) return runtime::fail(deleted.error());
    // Listed first: a meeting removed here but not listed would come back with the next sync.
    const bool listed_before = deleted->holds(id);
    if (auto listed = deleted->add(id, cloud::selected_workspace().load()); !listed) {
      return runtime::fail(fmt::format("Couldn't delete the meeting: the list of deleted meetings can't be written ({}).",
                                       listed.error()));
    }
    if (::unlink(note_path(notes_dir(data_folder), id, ".json").c_str()) != 0) {
      const int error = errno;
      if (!listed_before) deleted->withdraw(id);
      return runtime::fail(system_message(error));
    }
  }
  if (auto cloud = meeting_cloud()) cloud->delete_remote_meeting(id);
  return {};
}

runtime::Status notes_followup(const std::filesystem::path& data_folder, std::uint64_t id, std::size_t index,
                               std::optional<bool> done, std::optional<bool> added) {
  auto marked = change_note(data_folder, id, [&](Note& note) -> runtime::Status {
    auto& followups = note.followups;
    if (!followups.is_array() || index >= followups.size()) return runtime::fail(kFollowupGone);
    auto& followup = followups[index];
    if (followup.is_null()) followup = nlohmann::json::object();
    // A follow-up that is no object cannot hold marks; it is left as it is.
    if (!followup.is_object()) return runtime::fail(kFollowupGone);
    if (done) followup["done"] = *done;
    if (added) followup["added"] = *added;
    return {};
  });
  if (!marked) return runtime::fail(marked.take_error());
  return {};
}

runtime::Result<std::map<std::uint64_t, Note>> read_local_notes(const std::filesystem::path& data_folder) {
  auto files = list_note_files_or_failure(notes_dir(data_folder));
  if (!files) return runtime::fail(std::move(files.take_error().sentence));
  std::map<std::uint64_t, Note> notes;
  for (const auto& file : *files) {
    auto note = read_note_file_or_failure(file);
    if (!note) return runtime::fail(note_unreadable_now(note.error().why));
    if (*note) notes.insert_or_assign((*note)->id, std::move(**note));
  }
  return notes;
}

}  // namespace tirnel::notes
