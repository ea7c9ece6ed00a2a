#pragma once
// The one sender of the JSON calls to the cloud service: the API base and the path, the
// session token and the context headers, an optional JSON body, a limit for the whole
// exchange, and the answer as its status and JSON value or as one sentence for the user.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "http/client.h"
#include "json/node.h"
#include "runtime/clock.h"
#include "runtime/error.h"

namespace tirnel::cloud {

// How long a call may take in all, on the process clock: every call of the sender, and
// the notes-session calls, which upload audio.
struct CallTimeouts {
  runtime::Duration request = std::chrono::seconds(20);
  runtime::Duration notes = std::chrono::seconds(90);
  runtime::Duration notes_writer = std::chrono::seconds(180);

  bool operator==(const CallTimeouts&) const = default;
};
// Process-wide; tests shorten them.
CallTimeouts& call_timeouts();

// The largest answer of a call to the service that is read as JSON; a longer one fails the
// call as one that could not reach the service.
inline constexpr std::size_t kAnswerLimit = 4 * 1024 * 1024;

struct CloudAnswer {
  std::uint16_t status = 0;
  json::Value value;  // null for an empty body or one that is not JSON
};

// `method` is GET, POST, PUT or DELETE; `path` begins with "/". The failure's message is the
// sentence for the user; a transport failure keeps libcurl's description as its cause.
boost::asio::awaitable<runtime::Result<CloudAnswer, runtime::Error>> send_request(
    std::shared_ptr<const http::Client> client, std::string method, std::string path,
    std::optional<json::Value> body);

// The same with the method as outside text, which must be exactly "GET", "POST", "PUT" or
// "DELETE" (else "Invalid request", with nothing sent); only the answer's value comes back.
boost::asio::awaitable<runtime::Result<json::Value>> request_by_method(std::shared_ptr<const http::Client> client,
                                                                       std::string method, std::string path,
                                                                       std::optional<json::Value> body);

// The same, blocking: for work on a pool of the caller's own.
runtime::Result<json::Value> request_by_method_now(const http::Client& client, const std::string& method,
                                                   const std::string& path, const std::optional<json::Value>& body);

// The same, blocking, with the answer of any status: for a caller to whom one refusal means
// something (a 404 of a deletion). It fails only when the service could not be reached;
// failure_sentence gives the sentence of a refusal.
runtime::Result<CloudAnswer, runtime::Error> exchange_now(const http::Client& client, const std::string& method,
                                                          const std::string& path,
                                                          const std::optional<json::Value>& body);

// Whether the workspace view may send `path` with `method`: an empty status, or
// "Invalid workspace request" / "Invalid workspace action".
runtime::Status check_workspace_request(std::string_view path, std::string_view method);

// The workspace view's calls: only under "/workspaces", only GET, POST and DELETE.
boost::asio::awaitable<runtime::Result<json::Value>> send_workspace_request(std::shared_ptr<const http::Client> client,
                                                                            std::string path, std::string method,
                                                                            std::optional<json::Value> body);

// The sentence of a status of 400 or more: kSignInAgain for 401, else the body's `error`
// text when it is a string, else kSomethingWentWrong.
std::string failure_sentence(long status, const json::Value& body);

// The body of an answer as JSON: null when it is empty or not JSON.
json::Value answer_value(const std::string& body);

}  // namespace tirnel::cloud
