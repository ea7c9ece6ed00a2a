#pragma once
// A local stand-in for the cloud service: a server on 127.0.0.1 (port 0, or another address of
// this PC when told) in this process, over
// plain HTTP or over TLS with a certificate made at start. Each test scripts its answers per
// path (status, body, silence, a dropped connection); paths it did not script get 200 and an
// empty JSON object, except a websocket upgrade of "/v1/listen", which is accepted and served
// by the listen side (listen()). Every request, the upgrades included, is kept with its
// headers and body, and the TLS handshakes are counted.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/ssl/context.hpp>
#include <nlohmann/json_fwd.hpp>

#include "peers/listen_service.h"
#include "peers/local_server.h"

namespace tirnel::peers {

struct CloudRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The target without its query.
  std::string path() const { return target.substr(0, target.find('?')); }
  // The value of the header `name` (any case), none when it was not sent.
  std::optional<std::string> header(std::string_view name) const;
};

struct ServiceAnswer {
  enum class Way {
    answer,  // the status and body below
    silent,  // read the request, then send nothing until the client gives up or the peer stops
    drop,    // read the request, then close the connection without a word
  };
  unsigned status = 200;
  std::string body = "{}";
  std::string content_type = "application/json";
  Way way = Way::answer;
  // Further headers of the answer.
  std::vector<std::pair<std::string, std::string>> headers;
  // When given, the body instead: sent with chunked transfer coding, one chunk each, as
  // a streaming answer arrives; with `cut` the connection closes before the last chunk.
  std::vector<std::string> chunks;
  bool cut = false;
  // With `chunks`: sends them over and over, without end, until the client stops reading.
  bool endless = false;
  // With `chunks`: runs on the peer's thread once they were written and before the body's
  // end: a test stalls the answer half-way with it.
  std::function<void()> stall;
  // When given, runs on the peer's thread once the request was read and before anything is
  // answered: a test holds the answer back with it until its own moment.
  std::function<void()> hold;
};

// An answer with `body` as its JSON text.
ServiceAnswer json_answer(const nlohmann::json& body, unsigned status = 200);

class CloudService {
 public:
  enum class Transport { plain, tls };

  explicit CloudService(Transport transport = Transport::plain, std::string address = "127.0.0.1");
  ~CloudService();
  CloudService(const CloudService&) = delete;
  CloudService& operator=(const CloudService&) = delete;

  // "http://<address>:<port>", or "https://..." over TLS.
  std::string base_address() const;
  // The server's certificate in PEM, for a client to trust (TLS only).
  const std::string& certificate() const { return certificate_; }

  // Answers every request to `path` (query left out) so from now on.
  void answer(const std::string& path, ServiceAnswer answer);
  // Answers the next requests to `path` with these, one each, before the lasting answer.
  void answer_next(const std::string& path, std::vector<ServiceAnswer> answers);

  // Answers requests whose path begins with `prefix` with `handler`, run on the peer's thread,
  // when no scripted answer is queued or lasting for the path: a stateful side of the service
  // (a class of its own beside this one) keeps its records behind it. The longest prefix wins.
  using Handler = std::function<ServiceAnswer(const CloudRequest&)>;
  void route(const std::string& prefix, Handler handler);

  // Whether the kept requests hold their bodies (they do unless told): a long run that only
  // counts them keeps its memory to itself.
  void keep_bodies(bool keep);

  std::vector<CloudRequest> requests() const;
  // Waits (real time, at most 10 s) until `count` requests have come.
  bool wait_for_requests(std::size_t count);
  // TLS handshakes completed so far.
  std::size_t handshakes() const;

  // The streaming dictation socket: its script and the frames it received.
  ListenService& listen() { return listen_; }

 private:
  template <class Stream>
  void serve_requests(Stream& stream);
  void serve_connection(boost::asio::ip::tcp::socket& socket);
  // Records the request; the answer the test scripted for it, if any.
  std::optional<ServiceAnswer> scripted_answer(const CloudRequest& request);
  // The route for `path`, empty when none begins it.
  Handler routed(const std::string& path) const;

  Transport transport_;
  std::string certificate_;
  boost::asio::ssl::context tls_{boost::asio::ssl::context::tls_server};
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<CloudRequest> requests_;
  std::map<std::string, ServiceAnswer> lasting_;
  std::map<std::string, std::deque<ServiceAnswer>> next_;
  std::map<std::string, Handler> routes_;
  bool keep_bodies_ = true;
  std::size_t handshakes_ = 0;
  ListenService listen_;
  LocalServer server_;  // last: stopped before the records it serves go
};

}  // namespace tirnel::peers
