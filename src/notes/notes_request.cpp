#include "notes/notes_request.h"

#include "cloud/api_address.h"
#include "cloud/sender.h"
#include "json/writer.h"
#include "runtime/async_runtime.h"
#include "settings/credentials.h"

namespace tirnel::notes {

boost::asio::awaitable<std::optional<NotesAnswer>> post_notes_json(std::shared_ptr<const http::Client> client,
                                                                   std::string path, json::Value body,
                                                                   std::uint64_t workspace, runtime::Duration limit) {
  return runtime::async_runtime().blocking([client = std::move(client), path = std::move(path), body = std::move(body),
                                            workspace, limit]() -> std::optional<NotesAnswer> {
    auto url = cloud::credential_url(path);
    if (!url) return std::nullopt;
    http::Request request{"POST",
                          std::move(*url),
                          {{"Authorization", "Bearer " + settings::read_credential("session").value_or("")},
                           {"Content-Type", "application/json"}},
                          json::dump(body),
                          limit,
                          cloud::kAnswerLimit};
    if (workspace != 0) request.headers.emplace_back("X-Workspace-Id", std::to_string(workspace));
    auto response = client->send(request);
    if (!response) return std::nullopt;
    return NotesAnswer{response->status, cloud::answer_value(response->body)};
  });
}

}  // namespace tirnel::notes
