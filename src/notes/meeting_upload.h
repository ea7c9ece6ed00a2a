#pragma once
// The cloud copy of the meetings: every stored note is uploaded, and a deleted one's copy
// removed, in the background; nobody waits for them. Each meeting waits in the queue at most
// once, as its id: the note is read when its turn comes. Deletions go first, then the user's
// stores, then a sync's uploads, which never take the last transfer so that the others need
// not wait behind them. A failed upload is only logged (the next sync puts it right); a
// deletion waits (deleted_meetings.h) until the cloud confirms it.

#include <cstdint>
#include <filesystem>
#include <memory>

#include "http/client.h"
#include "json/node.h"
#include "notes/meeting_cloud.h"
#include "notes/note.h"

namespace tirnel::notes {

// The body of PUT /v1/meetings/{id}: {meeting: the note as the cloud keeps it (its share
// without the key), updatedAt: its `updated`}.
json::Value upload_body(const Note& note);

// The meeting store's cloud side for the notes of `data_folder`, on the program's
// asynchronous runtime.
class MeetingUploadQueue final : public MeetingCloud {
 public:
  MeetingUploadQueue(std::shared_ptr<const http::Client> client, std::filesystem::path data_folder);
  void queue_meeting_upload(std::uint64_t id, UploadLane lane) override;
  void delete_remote_meeting(std::uint64_t id) override;

  // Whether nothing waits and nothing is being sent.
  bool idle() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace tirnel::notes
