#include "notes/meeting_upload.h"

#include <string>

#include "cloud/sender.h"
#include "json/writer.h"
#include "notes/note_record.h"
#include "notes/share.h"
#include "runtime/async_runtime.h"
#include "runtime/log.h"

namespace tirnel::notes {
namespace {

// A sync may hand over hundreds of notes the cloud lacks, each upload holding a thread until
// the service answers: they go up a few at a time on threads of their own, and the shared
// blocking pool stays free for the notes list and the rest of the program.
constexpr unsigned transfers_at_once = 4;

runtime::BlockingPool& meeting_transfers() {
  static runtime::BlockingPool& pool = runtime::async_runtime().add_blocking_pool(transfers_at_once);
  return pool;
}

boost::asio::awaitable<runtime::Result<json::Value>> send(std::shared_ptr<const http::Client> client,
                                                          std::string method, std::string path,
                                                          std::optional<json::Value> body) {
  return meeting_transfers().blocking(
      [client = std::move(client), method = std::move(method), path = std::move(path), body = std::move(body)] {
        return cloud::request_by_method_now(*client, method, path, body);
      });
}

}  // namespace

json::Value upload_body(const Note& note) {
  json::Value meeting = json::to_value(note);
  meeting["share"] = share_without_key(note.share);
  return {{"meeting", std::move(meeting)}, {"updatedAt", note.updated}};
}

boost::asio::awaitable<void> upload_meeting(std::shared_ptr<const http::Client> client, Note note) {
  auto sent = co_await send(std::move(client), "PUT", "/v1/meetings/" + std::to_string(note.id), upload_body(note));
  if (!sent) runtime::log("hosting: couldn't upload a meeting (the next sync retries): " + sent.error());
}

boost::asio::awaitable<void> delete_remote_meeting(std::shared_ptr<const http::Client> client, std::uint64_t id) {
  auto sent = co_await send(std::move(client), "DELETE", "/v1/meetings/" + std::to_string(id), std::nullopt);
  if (!sent) runtime::log("hosting: couldn't remove a meeting: " + sent.error());
}

void MeetingUploadQueue::queue_meeting_upload(Note note) {
  runtime::async_runtime().spawn(upload_meeting(client_, std::move(note)));
}

void MeetingUploadQueue::delete_remote_meeting(std::uint64_t id) {
  runtime::async_runtime().spawn(notes::delete_remote_meeting(client_, id));
}

}  // namespace tirnel::notes
