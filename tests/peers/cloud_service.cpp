/*
 * Serves scripted HTTP answers to a client under test and records what it sent. Each connection
 * runs through serve_connection(), with a handshake first under TLS, into serve_requests(), which
 * loops over the requests. An answer comes from the queue for the path, then its lasting answer,
 * then the listen socket for an upgrade, then the longest matching route, and otherwise is the
 * default ServiceAnswer. The mutex guards scripts and records shared with the test's thread; it is
 * released before handlers, `hold` and `stall` run, so these may block or call back into the
 * service.
 */
#include "peers/cloud_service.h"

#include <strings.h>

#include <chrono>

#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <nlohmann/json.hpp>

#include "peers/test_certificate.h"

namespace tirnel::peers {

namespace asio = boost::asio;
namespace beast_http = boost::beast::http;
namespace websocket = boost::beast::websocket;
using asio::ip::tcp;

std::optional<std::string> CloudRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    // Sizes are compared first because strncasecmp looks at no more than name.size() characters;
    // without that, "Content-Type-X" would match "Content-Type". Of repeated headers, the first
    // one kept is returned.
    if (key.size() == name.size() && strncasecmp(key.data(), name.data(), name.size()) == 0) return value;
  }
  return std::nullopt;
}

ServiceAnswer json_answer(const nlohmann::json& body, unsigned status) {
  return ServiceAnswer{.status = status, .body = body.dump()};
}

CloudService::CloudService(Transport transport, std::string address)
    : transport_(transport), server_([this](tcp::socket& socket) { serve_connection(socket); }, std::move(address)) {
  if (transport_ == Transport::tls) {
    TestCertificate made = make_test_certificate();
    certificate_ = made.certificate;
    tls_.use_certificate(asio::buffer(made.certificate), asio::ssl::context::pem);
    tls_.use_private_key(asio::buffer(made.key), asio::ssl::context::pem);
  }
}

CloudService::~CloudService() { server_.stop(); }

std::string CloudService::base_address() const {
  std::string address = server_.base_address();
  return transport_ == Transport::tls ? "https" + address.substr(address.find(':')) : address;
}

void CloudService::answer(const std::string& path, ServiceAnswer answer) {
  std::lock_guard lock(mutex_);
  lasting_[path] = std::move(answer);
}

// Appends behind answers still queued for the path, so several calls add up in order.
void CloudService::answer_next(const std::string& path, std::vector<ServiceAnswer> answers) {
  std::lock_guard lock(mutex_);
  for (ServiceAnswer& answer : answers) next_[path].push_back(std::move(answer));
}

void CloudService::route(const std::string& prefix, Handler handler) {
  std::lock_guard lock(mutex_);
  routes_[prefix] = std::move(handler);
}

void CloudService::keep_bodies(bool keep) {
  std::lock_guard lock(mutex_);
  keep_bodies_ = keep;
}

std::vector<CloudRequest> CloudService::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

// `count` is the total since the service began, not the number of new requests. Returns false when
// the time runs out first.
bool CloudService::wait_for_requests(std::size_t count) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return requests_.size() >= count; });
}

std::size_t CloudService::handshakes() const {
  std::lock_guard lock(mutex_);
  return handshakes_;
}

// Under one lock, so that a test that has seen the request sees its answer picked.
std::optional<ServiceAnswer> CloudService::scripted_answer(const CloudRequest& request) {
  std::lock_guard lock(mutex_);
  // Not copied and then cleared: a cleared string keeps its buffer, and so would every body.
  requests_.push_back(keep_bodies_ ? request : CloudRequest{request.method, request.target, request.headers, {}});
  changed_.notify_all();
  // A used-up queue stays in the map empty, hence the second test before front(); the lasting
  // answer then applies.
  if (auto queued = next_.find(request.path()); queued != next_.end() && !queued->second.empty()) {
    ServiceAnswer answer = std::move(queued->second.front());
    queued->second.pop_front();
    return answer;
  }
  if (auto lasting = lasting_.find(request.path()); lasting != lasting_.end()) return lasting->second;
  return std::nullopt;
}

// Returns a copy, so the handler can run after the lock is released and even if route() replaces
// it meanwhile.
CloudService::Handler CloudService::routed(const std::string& path) const {
  std::lock_guard lock(mutex_);
  const Handler* found = nullptr;
  std::size_t longest = 0;
  for (const auto& [prefix, handler] : routes_) {
    // With the routes "/v1.0/me" (8 characters) and "/v1.0/me/events" (15), the path
    // "/v1.0/me/events" takes the second. The >= lets an empty prefix match as well, as a
    // catch-all.
    if (path.starts_with(prefix) && prefix.size() >= longest) {
      found = &handler;
      longest = prefix.size();
    }
  }
  return found ? *found : Handler{};
}

namespace {

// A streaming answer: the header, then each chunk written on its own; the connection ends
// with it.
template <class Stream>
void write_chunks(Stream& stream, const ServiceAnswer& answer, unsigned version) {
  beast_http::response<beast_http::empty_body> response{static_cast<beast_http::status>(answer.status), version};
  if (!answer.content_type.empty()) response.set(beast_http::field::content_type, answer.content_type);
  for (const auto& [name, value] : answer.headers) response.set(name, value);
  response.chunked(true);
  response.keep_alive(false);
  beast_http::response_serializer<beast_http::empty_body> header{response};
  boost::system::error_code error;
  beast_http::write_header(stream, header, error);
  // The chunks go out once, or again and again when `endless` is set, until a write fails because
  // the client has gone. The test of `error` inside the loop also catches a failed header write on
  // the first round.
  do {
    for (const std::string& chunk : answer.chunks) {
      if (error) return;
      asio::write(stream, beast_http::make_chunk(asio::buffer(chunk)), error);
    }
  } while (answer.endless && !error);
  if (!error && answer.stall) answer.stall();
  // Without this last chunk the client sees a chunked body that breaks off, which is what `cut` is
  // for.
  if (!error && !answer.cut) asio::write(stream, beast_http::make_chunk_last(), error);
}

}  // namespace

template <class Stream>
void CloudService::serve_requests(Stream& stream) {
  // Lives outside the loop because a read may take in bytes of the next request, which must be
  // there for the next round.
  boost::beast::flat_buffer buffer;
  for (;;) {
    HttpRequest request;
    boost::system::error_code error;
    beast_http::read(stream, buffer, request, error);
    // A client closing its connection between requests also ends here, as an end-of-stream error.
    if (error) return;
    CloudRequest seen{std::string(request.method_string()), std::string(request.target()), {}, request.body()};
    for (const auto& field : request) seen.headers.emplace_back(field.name_string(), field.value());
    // Recorded and looked up before the upgrade test, so the upgrade is among requests(), and a
    // scripted answer for "/v1/listen" takes the place of the websocket.
    const auto scripted = scripted_answer(seen);
    if (!scripted && seen.path() == "/v1/listen" && websocket::is_upgrade(request)) {
      listen_.serve(stream, request);
      return;
    }
    ServiceAnswer answer;
    if (scripted) {
      answer = *scripted;
    } else if (Handler handler = routed(seen.path())) {
      answer = handler(seen);  // outside the lock: a handler may hold its answer back
    }
    // Comes before the way is looked at, so a test can also hold back a dropped connection or a
    // silence.
    if (answer.hold) answer.hold();
    if (answer.way == ServiceAnswer::Way::drop) return;
    if (answer.way == ServiceAnswer::Way::silent) {
      // Nothing more comes from a client that waits: this read ends when it gives up or the peer stops.
      char ignored[1];
      while (!error) stream.read_some(asio::buffer(ignored), error);
      return;
    }
    if (!answer.chunks.empty()) {
      write_chunks(stream, answer, request.version());
      // The connection ends with a chunked answer, cut or complete, as the response header
      // announced with keep_alive(false).
      return;
    }
    beast_http::response<beast_http::string_body> response{static_cast<beast_http::status>(answer.status), request.version()};
    if (!answer.content_type.empty()) response.set(beast_http::field::content_type, answer.content_type);
    for (const auto& [name, value] : answer.headers) response.set(name, value);
    // An answer to HEAD carries no body; its bytes would be read as the start of the next answer
    // on a connection that stays open.
    if (request.method() != beast_http::verb::head) response.body() = answer.body;
    // Sets Content-Length from the body, so it must follow the line that fills it.
    response.prepare_payload();
    beast_http::write(stream, response, error);
    if (error || !request.keep_alive()) return;
  }
}

void CloudService::serve_connection(tcp::socket& socket) {
  if (transport_ == Transport::plain) {
    serve_requests(socket);
    return;
  }
  // Wraps the socket by reference: the caller still owns it, and it must outlive this stream.
  asio::ssl::stream<tcp::socket&> stream(socket, tls_);
  boost::system::error_code error;
  stream.handshake(asio::ssl::stream_base::server, error);
  // A client that breaks off the handshake leaves no trace in handshakes() or requests().
  if (error) return;
  {
    std::lock_guard lock(mutex_);
    // Counts connections, not requests: three requests over one kept-alive connection add one.
    ++handshakes_;
  }
  serve_requests(stream);
}

}  // namespace tirnel::peers
