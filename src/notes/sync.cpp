#include "notes/sync.h"

#include <set>
#include <string>

#include "cloud/sender.h"
#include "notes/dropped_copies.h"
#include "notes/meeting_cloud.h"
#include "notes/note_record.h"
#include "notes/deleted_meetings.h"
#include "notes/prune.h"
#include "notes/stale_copies.h"
#include "notes/store.h"
#include "runtime/clock.h"

namespace tirnel::notes {
namespace {

bool whole_number(const json::Value& value) { return value.is_number_unsigned(); }

void upload(std::uint64_t id) {
  if (auto cloud = meeting_cloud()) cloud->queue_meeting_upload(id, UploadLane::synced);
}

// The cloud holds links without their key; a local note that knows the same share keeps
// its own link, so the user can still hand it on.
void keep_local_link(Note& downloaded, const Note* local) {
  if (local == nullptr || !downloaded.share.is_object() || !local->share.is_object()) return;
  const auto cloud_id = downloaded.share.find("id");
  const auto local_id = local->share.find("id");
  const auto local_link = local->share.find("link");
  if (cloud_id == downloaded.share.end() || local_id == local->share.end() || local_link == local->share.end() ||
      !cloud_id->is_string() || *cloud_id != *local_id || !local_link->is_string()) {
    return;
  }
  downloaded.share["link"] = *local_link;
}

}  // namespace

std::vector<ListedMeeting> listed_meetings(const json::Value& answer) {
  std::vector<ListedMeeting> listed;
  if (!answer.is_object()) return listed;
  const auto meetings = answer.find("meetings");
  if (meetings == answer.end() || !meetings->is_array()) return listed;
  for (const json::Value& element : *meetings) {
    if (!element.is_object()) continue;
    const auto id = element.find("id");
    const auto updated_at = element.find("updatedAt");
    if (id == element.end() || updated_at == element.end() || !whole_number(*id) || !whole_number(*updated_at))
      continue;
    const auto deleted = element.find("deleted");
    listed.push_back({id->get<std::uint64_t>(), updated_at->get<std::uint64_t>(),
                      deleted != element.end() && deleted->is_boolean() && deleted->get<bool>()});
  }
  return listed;
}

boost::asio::awaitable<runtime::Result<std::uint32_t>> sync_notes(std::shared_ptr<const http::Client> client,
                                                                  std::filesystem::path data_folder,
                                                                  std::optional<std::uint32_t> notes_days) {
  // A meeting deleted here is left alone, whichever workspace's cloud lists it; one whose
  // deletion is not confirmed yet has it sent again below. One deleted while the sync runs is
  // refused by the save.
  std::set<std::uint64_t> deleted_here;
  {
    // Let go before the first wait: every save takes the list.
    const auto deleted = DeletedMeetings::read(data_folder);
    if (!deleted) co_return runtime::fail(deleted.error());
    deleted_here = deleted->ids();
  }
  auto list = co_await cloud::request_by_method(client, std::string("GET"), std::string("/v1/meetings"), std::nullopt);
  if (!list) co_return runtime::fail(list.take_error());
  auto local_notes = read_local_notes(data_folder);
  if (!local_notes) co_return runtime::fail(local_notes.take_error());
  std::map<std::uint64_t, Note> local = std::move(*local_notes);
  const std::uint64_t now = runtime::now_millis();
  const std::vector<ListedMeeting> listing = listed_meetings(*list);
  auto remembered_dropped = DroppedCopies::read(data_folder);
  if (!remembered_dropped) co_return runtime::fail(remembered_dropped.take_error());
  auto remembered_stale = StaleCopies::read(data_folder);
  if (!remembered_stale) co_return runtime::fail(remembered_stale.take_error());
  DroppedCopies dropped = std::move(*remembered_dropped);
  StaleCopies stale = std::move(*remembered_stale);
  std::map<std::uint64_t, std::uint64_t> listed_times;
  for (const ListedMeeting& listed : listing) listed_times[listed.id] = listed.updated_at;
  dropped.keep_only(listed_times);
  stale.keep_only(listed_times);
  // The cloud answers: the deletions that failed, or were cut off by a quit, go again.
  send_pending_deletions(data_folder);
  const auto remember = [&] {
    dropped.write(data_folder);
    stale.write(data_folder);
  };
  std::uint32_t changes = 0;
  for (const ListedMeeting& listed : listing) {
    std::optional<Note> mine;
    if (auto found = local.find(listed.id); found != local.end()) {
      mine = std::move(found->second);
      local.erase(found);
    }
    if (deleted_here.contains(listed.id)) continue;
    if (listed.deleted) {
      if (mine && listed.updated_at >= mine->updated) {
        // Asked again with the note as stored now: Keep or a question stored since it was read
        // above is newer than the deletion.
        auto removed = remove_note_deleted_elsewhere(data_folder, listed.id, listed.updated_at);
        if (!removed) {
          remember();
          co_return runtime::fail(removed.take_error());
        }
        if (*removed) ++changes;
      }
      continue;
    }
    if (mine && listed.updated_at < mine->updated) {
      upload(mine->id);
      continue;
    }
    if (mine && listed.updated_at == mine->updated) continue;
    if (!mine && notes_days && dropped.still_dropped(listed, *notes_days, now)) continue;
    if (!stale.due(listed, now)) continue;

    auto answer = co_await cloud::request_by_method(
        client, std::string("GET"), std::string("/v1/meetings/") + std::to_string(listed.id), std::nullopt);
    if (!answer) {
      remember();
      co_return runtime::fail(answer.take_error());
    }
    if (!answer->is_object()) continue;
    const auto meeting = answer->find("meeting");
    if (meeting == answer->end()) continue;
    auto downloaded = note_from_value(*meeting);
    if (!downloaded || downloaded->id != listed.id) continue;
    // The listing can run ahead of the copy it hands out. Such a copy keeps its own time, so
    // that the listed one still wins here once it is served, and is not asked for at every sync.
    if (downloaded->updated < listed.updated_at) {
      stale.remember(listed, now);
    } else {
      stale.forget(listed.id);
    }
    // A copy that is not newer than the local note would throw away an edit the cloud may never
    // have seen. The local note is older than the listing all the same, so it does not go up
    // over the newer record: it waits for the listed copy.
    if (mine && downloaded->updated <= mine->updated) continue;
    // It would go again at the next listing and come back at the next sync, round after round.
    // A local copy is replaced all the same: the newer side decides whether it is kept.
    if (!mine && notes_days && past_retention(*downloaded, *notes_days, now)) {
      dropped.remember(listed);
      continue;
    }
    // Compared again with the note as stored now: a question, a share or Keep stored while the
    // copy came down is newer, and goes up in its turn.
    auto saved = save_note_if(data_folder, *downloaded, [](Note& copy, const Note* stored) {
      if (stored != nullptr && copy.updated <= stored->updated) return false;
      keep_local_link(copy, stored);
      return true;
    });
    if (!saved) {
      if (saved.error() == kNoteDeleted) continue;  // deleted while the copy came down
      remember();
      co_return runtime::fail(saved.take_error());
    }
    if (*saved) ++changes;
  }
  remember();
  for (const auto& [id, note] : local) {
    if (!note.lines.empty() || !note.notes.empty()) upload(id);
  }
  co_return changes;
}

}  // namespace tirnel::notes
