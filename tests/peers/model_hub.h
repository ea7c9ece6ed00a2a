#pragma once
// A local stand-in for the public model hub: an HTTP server on 127.0.0.1 (port 0)
// in this process, serving scripted answers per path and counting requests.

#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "peers/local_server.h"
#include "runtime/clock.h"

namespace tirnel::peers {

struct HubAnswer {
  static constexpr std::size_t kWhole = static_cast<std::size_t>(-1);

  unsigned status = 200;
  // The body; its full length is announced in Content-Length whatever is sent of it.
  std::string body;
  // Send only this many bytes of the body, then close the connection.
  std::size_t drop_after = kWhole;
  // Send this many bytes, then hold the rest until release_stall().
  std::size_t stall_after = kWhole;
  // Sent as the Location header (with a 3xx status: a redirect).
  std::string location;
  // When set, the body goes out one byte each time `drip_every` passed on this clock.
  runtime::Clock* drip_clock = nullptr;
  runtime::Duration drip_every{};
};

class ModelHub {
 public:
  ModelHub();
  ~ModelHub();
  ModelHub(const ModelHub&) = delete;
  ModelHub& operator=(const ModelHub&) = delete;

  // "http://127.0.0.1:<port>"
  std::string base_address() const { return server_.base_address(); }

  // How to answer GET `path` (the request target, such as "/org/repo/resolve/rev/file").
  // Paths with no answer get 404.
  void answer(const std::string& path, HubAnswer answer);
  void serve(const std::string& path, std::string body) { answer(path, HubAnswer{200, std::move(body)}); }

  std::size_t requests(const std::string& path) const;
  std::size_t total_requests() const;
  // The body of the latest request for `path`.
  std::string last_body(const std::string& path) const;

  // Waits (real time, at most 10 s) until an answer with stall_after is holding back its rest.
  bool wait_for_stall();
  void release_stall();

 private:
  void serve_connection(boost::asio::ip::tcp::socket& socket);
  bool hold_stall();
  bool wait_for_drip(runtime::Clock& clock, runtime::Duration every);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, HubAnswer> answers_;
  std::map<std::string, std::size_t> requests_;
  std::map<std::string, std::string> bodies_;
  bool stopping_ = false;
  bool stalled_ = false;
  bool released_ = false;
  LocalServer server_;  // last: stopped before the answers it serves go
};

}  // namespace tirnel::peers
