#include "notes/meeting_upload.h"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "cloud/selected_workspace.h"
#include "cloud/sender.h"
#include "json/writer.h"
#include "notes/note_files.h"
#include "notes/note_record.h"
#include "notes/deleted_meetings.h"
#include "notes/share.h"
#include "notes/store.h"
#include "runtime/async_runtime.h"
#include "runtime/log.h"

namespace tirnel::notes {
namespace {

// A sync may hand over hundreds of notes the cloud lacks, each transfer holding a thread until
// the service answers: they go up a few at a time on threads of their own, and the shared
// blocking pool stays free for the notes list and the rest of the program.
constexpr unsigned transfers_at_once = 4;

runtime::BlockingPool& meeting_transfers() {
  static runtime::BlockingPool& pool = runtime::async_runtime().add_blocking_pool(transfers_at_once);
  return pool;
}

enum class Job { deletion, stored_upload, synced_upload };

std::string meeting_path(std::uint64_t id) { return "/v1/meetings/" + std::to_string(id); }

}  // namespace

json::Value upload_body(const Note& note) {
  json::Value meeting = json::to_value(note);
  meeting["share"] = share_without_key(note.share);
  return {{"meeting", std::move(meeting)}, {"updatedAt", note.updated}};
}

struct MeetingUploadQueue::State : std::enable_shared_from_this<State> {
  State(std::shared_ptr<const http::Client> client, std::filesystem::path data_folder)
      : client(std::move(client)), data_folder(std::move(data_folder)) {}

  // Starts what may start now; with `mutex` held.
  void start_due();
  // The next job whose meeting is not being sent already, taken out of its line.
  std::optional<std::pair<Job, std::uint64_t>> take_next();
  void send(Job job, std::uint64_t id);
  void upload(std::uint64_t id);
  void remove_copy(std::uint64_t id);
  static boost::asio::awaitable<void> run(std::shared_ptr<State> state, Job job, std::uint64_t id);

  const std::shared_ptr<const http::Client> client;
  const std::filesystem::path data_folder;
  mutable std::mutex mutex;
  std::deque<std::uint64_t> deletions;
  std::deque<std::uint64_t> stored;
  std::deque<std::uint64_t> synced;
  std::map<std::uint64_t, UploadLane> waiting_uploads;
  std::map<std::uint64_t, Job> sending;  // two transfers of one meeting could arrive out of order
  unsigned synced_sending = 0;
};

std::optional<std::pair<Job, std::uint64_t>> MeetingUploadQueue::State::take_next() {
  const auto take = [this](std::deque<std::uint64_t>& line) -> std::optional<std::uint64_t> {
    const auto free = std::find_if(line.begin(), line.end(), [this](std::uint64_t id) { return !sending.contains(id); });
    if (free == line.end()) return std::nullopt;
    const std::uint64_t id = *free;
    line.erase(free);
    return id;
  };
  if (auto id = take(deletions)) return std::pair{Job::deletion, *id};
  if (auto id = take(stored)) {
    waiting_uploads.erase(*id);
    return std::pair{Job::stored_upload, *id};
  }
  if (synced_sending + 1 >= transfers_at_once) return std::nullopt;
  if (auto id = take(synced)) {
    waiting_uploads.erase(*id);
    return std::pair{Job::synced_upload, *id};
  }
  return std::nullopt;
}

void MeetingUploadQueue::State::start_due() {
  while (sending.size() < transfers_at_once) {
    const auto next = take_next();
    if (!next) return;
    const auto [job, id] = *next;
    sending.emplace(id, job);
    if (job == Job::synced_upload) ++synced_sending;
    runtime::async_runtime().spawn(run(shared_from_this(), job, id));
  }
}

boost::asio::awaitable<void> MeetingUploadQueue::State::run(std::shared_ptr<State> state, Job job, std::uint64_t id) {
  try {
    co_await meeting_transfers().blocking([state, job, id] { state->send(job, id); });
  } catch (const std::exception& error) {
    // The meeting must not stay marked as being sent, which would hold its later transfers.
    runtime::log(std::string("hosting: a meeting transfer failed: ") + error.what());
  }
  std::lock_guard lock(state->mutex);
  state->sending.erase(id);
  if (job == Job::synced_upload) --state->synced_sending;
  state->start_due();
}

void MeetingUploadQueue::State::send(Job job, std::uint64_t id) {
  if (job == Job::deletion) {
    remove_copy(id);
  } else {
    upload(id);
  }
}

void MeetingUploadQueue::State::upload(std::uint64_t id) {
  const auto read = read_note_file_or_failure(notes_dir(data_folder) / (std::to_string(id) + ".json"));
  if (!read) {
    runtime::log("hosting: couldn't read a meeting to upload it (the next sync retries): " + read.error().why);
    return;
  }
  // Gone since it was queued: deleted, and its deletion is on its way.
  const auto& note = *read;
  if (!note || note->id != id) return;
  auto sent = cloud::exchange_now(*client, "PUT", meeting_path(id), upload_body(*note));
  if (sent && sent->status < 400) return;
  runtime::log("hosting: couldn't upload a meeting (the next sync retries): " +
               (sent ? cloud::failure_sentence(sent->status, sent->value) : sent.error().message()));
  if (sent && sent->status == 401) {
    // Signed out, or the session ended: the rest would be refused as well, and the next sync
    // after a sign-in queues them again.
    std::lock_guard lock(mutex);
    stored.clear();
    synced.clear();
    waiting_uploads.clear();
  }
}

void MeetingUploadQueue::State::remove_copy(std::uint64_t id) {
  // A deletion made in another workspace is for that workspace's cloud: it is sent when that
  // one is selected again.
  {
    // Let go before the request: every save takes the list.
    const auto deleted = DeletedMeetings::read(data_folder);
    if (!deleted) {
      runtime::log("hosting: the removal of a meeting waits for the next sync: " + deleted.error());
      return;
    }
    if (const auto workspace = deleted->workspace_of(id);
        workspace && *workspace != cloud::selected_workspace().load()) {
      return;
    }
  }
  auto sent = cloud::exchange_now(*client, "DELETE", meeting_path(id), std::nullopt);
  if (!sent) {
    if (http::transfers_stopped()) {
      runtime::log("hosting: the removal of a meeting was stopped by the quit; it is sent at the next start");
    } else {
      runtime::log("hosting: couldn't remove a meeting: " + sent.error().message());
    }
    return;
  }
  if (sent->status >= 400 && sent->status != 404) {
    runtime::log("hosting: couldn't remove a meeting: " + cloud::failure_sentence(sent->status, sent->value));
    return;
  }
  if (auto deleted = DeletedMeetings::read(data_folder)) {
    deleted->confirm(id);
  } else {
    // It stays waiting: the next sync sends it again, and the cloud's answer confirms it.
    runtime::log("hosting: a meeting's removal is confirmed at the next sync: " + deleted.error());
  }
}

MeetingUploadQueue::MeetingUploadQueue(std::shared_ptr<const http::Client> client, std::filesystem::path data_folder)
    : state_(std::make_shared<State>(std::move(client), std::move(data_folder))) {}

void MeetingUploadQueue::queue_meeting_upload(std::uint64_t id, UploadLane lane) {
  std::lock_guard lock(state_->mutex);
  // A sync finds the cloud still without the note whose upload is under way; a store since
  // then queues one of its own.
  if (const auto sent = state_->sending.find(id);
      lane == UploadLane::synced && sent != state_->sending.end() && sent->second != Job::deletion) {
    return;
  }
  auto [waiting, added] = state_->waiting_uploads.try_emplace(id, lane);
  if (!added) {
    if (waiting->second == UploadLane::stored || lane == UploadLane::synced) return;
    std::erase(state_->synced, id);
    waiting->second = lane;
  }
  (lane == UploadLane::stored ? state_->stored : state_->synced).push_back(id);
  state_->start_due();
}

void MeetingUploadQueue::delete_remote_meeting(std::uint64_t id) {
  std::lock_guard lock(state_->mutex);
  if (auto waiting = state_->waiting_uploads.find(id); waiting != state_->waiting_uploads.end()) {
    std::erase(waiting->second == UploadLane::stored ? state_->stored : state_->synced, id);
    state_->waiting_uploads.erase(waiting);
  }
  // One under way either is confirmed or stays pending for the next sync.
  const auto sent = state_->sending.find(id);
  const bool under_way = sent != state_->sending.end() && sent->second == Job::deletion;
  if (!under_way && std::find(state_->deletions.begin(), state_->deletions.end(), id) == state_->deletions.end()) {
    state_->deletions.push_back(id);
  }
  state_->start_due();
}

bool MeetingUploadQueue::idle() const {
  std::lock_guard lock(state_->mutex);
  return state_->deletions.empty() && state_->waiting_uploads.empty() && state_->sending.empty();
}

}  // namespace tirnel::notes
