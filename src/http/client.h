#pragma once
// The program's HTTP(S) client: a thin layer over libcurl easy handles that streams
// an answer's body to a callback, so that large downloads never sit in memory.
// Blocking: call it from the runtime's pool for blocking work. One client serves any
// number of threads at once; each request gets a handle of its own, and all of them share
// the client's open connections, TLS sessions and name lookups, so that a connection kept
// alive by the peer serves the next request without a new handshake.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/clock.h"
#include "runtime/error.h"

namespace tirnel::http {

struct Options {
  // Waiting longer than this for the connection (name lookup, TCP and TLS) fails the request.
  std::chrono::milliseconds connect_timeout = std::chrono::seconds(30);
  // A transfer that moves no byte for this long (on the process clock, whose jumps a waiting
  // transfer sees at once) fails; 0 waits forever.
  runtime::Duration idle_timeout = std::chrono::seconds(60);
  // A transfer still going this long after it began (on the process clock) fails however
  // steadily bytes arrive; 0 sets no limit.
  runtime::Duration total_timeout{};
  // Redirects are followed to the same host only: from a request to an https address only
  // to https, from a plain http one to http or https.
  bool follow_redirects = true;
  // Lets a redirect from an https address lead to another https host. Only for a client
  // whose requests carry no credentials and whose answers are verified on their own (a
  // model file against its digest); a plain http redirect still stays with its host.
  bool https_redirects_to_other_hosts = false;
  // PEM certificates trusted in place of the system's; empty trusts the system's.
  std::string trusted_certificates;
};

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // The limit of this request's whole exchange in place of the client's total_timeout;
  // 0 keeps the client's.
  runtime::Duration total_timeout{};
  // An answer whose body grows beyond this many bytes fails the request; 0 sets no limit.
  std::size_t body_limit = 0;
};

// What the caller does with an answer as it arrives. Either callback can refuse the
// answer by returning a failure: the transfer stops and the request fails with it.
struct StreamHandler {
  // The final status, once, before the first piece of the body (or at the end when
  // the body is empty). Redirects that are followed are not reported.
  std::function<runtime::Status(long status)> on_status;
  // Each piece of the body, in order.
  std::function<runtime::Status(std::string_view piece)> on_body;
  // Each header of the final answer, just before on_status.
  std::function<void(std::string_view name, std::string_view value)> on_header;
  // Asked after each step of the transfer and at least once a second while nothing arrives: the
  // caller's way to give up on a request that no longer matters.
  std::function<runtime::Status()> on_progress;
};

struct Response {
  long status = 0;
  std::string body;
};

// For a program that quits: every transfer of every client that is running ends within about
// a second, and every later one fails at once. There is no way back.
void stop_all_transfers();
// Whether stop_all_transfers was called: a failed transfer was then cut off by the quit.
bool transfers_stopped();

class Client {
 public:
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // A client, or the reason none can be made (libcurl failed to initialise).
  static runtime::Result<std::shared_ptr<Client>> create(Options options = {});

  // Sends the request and streams the answer to `handler`. On success gives the final
  // status; on failure the handler's own sentence or a description of what went wrong
  // on the way ("Couldn't connect to server: ...").
  runtime::Result<long> stream(const Request& request, const StreamHandler& handler) const;

  // Sends the request and collects the whole answer.
  runtime::Result<Response> send(const Request& request) const;

  const Options& options() const { return options_; }

 private:
  struct Shared;
  Client(Options options, std::unique_ptr<Shared> shared);
  Options options_;
  std::unique_ptr<Shared> shared_;
};

}  // namespace tirnel::http
