#pragma once
// The cloud copy of the meetings: every stored note is uploaded, and a deleted one's copy
// removed, each as a task of its own that nobody waits for. A failure is only logged; the
// next sync puts things right.

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>

#include "http/client.h"
#include "json/node.h"
#include "notes/meeting_cloud.h"
#include "notes/note.h"

namespace tirnel::notes {

// The body of PUT /v1/meetings/{id}: {meeting: the note as the cloud keeps it (its share
// without the key), updatedAt: its `updated`}.
json::Value upload_body(const Note& note);

boost::asio::awaitable<void> upload_meeting(std::shared_ptr<const http::Client> client, Note note);
boost::asio::awaitable<void> delete_remote_meeting(std::shared_ptr<const http::Client> client, std::uint64_t id);

// The meeting store's cloud side, on the program's asynchronous runtime.
class MeetingUploadQueue final : public MeetingCloud {
 public:
  explicit MeetingUploadQueue(std::shared_ptr<const http::Client> client) : client_(std::move(client)) {}
  void queue_meeting_upload(Note note) override;
  void delete_remote_meeting(std::uint64_t id) override;

 private:
  std::shared_ptr<const http::Client> client_;
};

}  // namespace tirnel::notes
