#include "notes/meeting_upload.h"

#include <string>

#include "cloud/sender.h"
#include "json/writer.h"
#include "notes/note_record.h"
#include "notes/share.h"
#include "runtime/async_runtime.h"
#include "runtime/log.h"

namespace tirnel::notes {

json::Value upload_body(const Note& note) {
  json::Value meeting = json::to_value(note);
  meeting["share"] = share_without_key(note.share);
  return {{"meeting", std::move(meeting)}, {"updatedAt", note.updated}};
}

boost::asio::awaitable<void> upload_meeting(std::shared_ptr<const http::Client> client, Note note) {
  auto sent = co_await cloud::request_by_method(
      std::move(client), std::string("PUT"), std::string("/v1/meetings/") + std::to_string(note.id), upload_body(note));
  if (!sent) runtime::log("hosting: couldn't upload a meeting (the next sync retries): " + sent.error());
}

boost::asio::awaitable<void> delete_remote_meeting(std::shared_ptr<const http::Client> client, std::uint64_t id) {
  auto sent = co_await cloud::request_by_method(std::move(client), std::string("DELETE"),
                                                std::string("/v1/meetings/") + std::to_string(id), std::nullopt);
  if (!sent) runtime::log("hosting: couldn't remove a meeting: " + sent.error());
}

void MeetingUploadQueue::queue_meeting_upload(Note note) {
  runtime::async_runtime().spawn(upload_meeting(client_, std::move(note)));
}

void MeetingUploadQueue::delete_remote_meeting(std::uint64_t id) {
  runtime::async_runtime().spawn(notes::delete_remote_meeting(client_, id));
}

}  // namespace tirnel::notes
