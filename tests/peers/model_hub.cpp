/*
 * Serves scripted bodies over HTTP and can cut, stall or drip them to imitate a bad download. Each
 * connection thread runs serve_connection, which counts the request, copies the answer for its
 * path under mutex_ and then writes without the lock. Stalls and drips wait on changed_, and both
 * give up once stopping_ is set.
 */
#include "peers/model_hub.h"

#include <algorithm>
#include <atomic>
#include <chrono>

#include <boost/asio/connect.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>

namespace tirnel::peers {

namespace asio = boost::asio;
namespace beast_http = boost::beast::http;
using asio::ip::tcp;

// The server may accept at once, which works because server_ is declared last and the other
// members already exist.
ModelHub::ModelHub() : server_([this](tcp::socket& socket) { serve_connection(socket); }) {}

ModelHub::~ModelHub() {
  {
    std::lock_guard lock(mutex_);
    // Must be set before server_.stop(), which joins the connection threads: shutting their
    // sockets does not wake one waiting in hold_stall.
    stopping_ = true;
  }
  changed_.notify_all();  // a held-back answer gives up
  server_.stop();
}

void ModelHub::answer(const std::string& path, HubAnswer answer) {
  std::lock_guard lock(mutex_);
  // Takes effect from the next request; one already being served keeps its own copy.
  answers_[path] = std::move(answer);
}

std::size_t ModelHub::requests(const std::string& path) const {
  std::lock_guard lock(mutex_);
  auto found = requests_.find(path);
  return found == requests_.end() ? 0 : found->second;
}

std::size_t ModelHub::total_requests() const {
  std::lock_guard lock(mutex_);
  std::size_t total = 0;
  for (const auto& [path, count] : requests_) total += count;
  return total;
}

std::string ModelHub::last_body(const std::string& path) const {
  std::lock_guard lock(mutex_);
  auto found = bodies_.find(path);
  return found == bodies_.end() ? std::string() : found->second;
}

bool ModelHub::wait_for_stall() {
  std::unique_lock lock(mutex_);
  // stalled_ is never reset, so after the first stall later calls return at once.
  return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return stalled_; });
}

void ModelHub::release_stall() {
  {
    std::lock_guard lock(mutex_);
    // Stays set: stalls that begin afterwards pass straight through.
    released_ = true;
  }
  changed_.notify_all();
}

// True when the held-back rest may be sent, false when the hub is stopping.
bool ModelHub::hold_stall() {
  std::unique_lock lock(mutex_);
  stalled_ = true;
  changed_.notify_all();
  changed_.wait(lock, [this] { return released_ || stopping_; });
  return !stopping_;
}

// True once `every` passed on `clock`, false when the hub is stopping. Polls, so that a
// timer firing late never touches a hub that is gone.
bool ModelHub::wait_for_drip(runtime::Clock& clock, runtime::Duration every) {
  // Shared with the timer's callback, so the flag outlives this call if the callback runs late.
  auto due = std::make_shared<std::atomic<bool>>(false);
  const runtime::TimerId timer = clock.schedule_after(every, [due] { *due = true; });
  std::unique_lock lock(mutex_);
  while (!due->load() && !stopping_) changed_.wait_for(lock, std::chrono::milliseconds(2));
  lock.unlock();
  clock.cancel(timer);
  return due->load();
}

void ModelHub::serve_connection(tcp::socket& socket) {
  for_each_request(socket, [&](HttpRequest& request) {
    boost::system::error_code error;
    const std::string path(request.target());
    HubAnswer answer;
    {
      std::lock_guard lock(mutex_);
      // Unknown paths are counted too. The key is the full request target, query included.
      ++requests_[path];
      bodies_[path] = request.body();
      auto found = answers_.find(path);
      answer = found == answers_.end() ? HubAnswer{404, "Entry not found"} : found->second;
    }

    // The head goes out apart from the body with the full length announced, so a shortened body
    // looks to the client like a broken transfer.
    beast_http::response<beast_http::empty_body> head{static_cast<beast_http::status>(answer.status), request.version()};
    head.set(beast_http::field::content_type, "application/octet-stream");
    head.content_length(answer.body.size());
    if (!answer.location.empty()) head.set(beast_http::field::location, answer.location);
    beast_http::response_serializer<beast_http::empty_body> serializer(head);
    beast_http::write_header(socket, serializer, error);
    if (error) return false;

    if (answer.drip_clock != nullptr) {
      // A dripped answer ignores drop_after and stall_after.
      for (std::size_t sent = 0; sent < answer.body.size(); ++sent) {
        if (!wait_for_drip(*answer.drip_clock, answer.drip_every)) return false;
        asio::write(socket, asio::buffer(answer.body.data() + sent, 1), error);
        if (error) return false;
      }
      return request.keep_alive();
    }

    // For a 10-byte body, drop_after 4 sends 4 bytes and closes; stall_after 6 sends 6, waits,
    // then sends the other 4. Left at kWhole, neither limit is reached and all 10 go out.
    const std::size_t first = std::min({answer.body.size(), answer.drop_after, answer.stall_after});
    asio::write(socket, asio::buffer(answer.body.data(), first), error);
    // Returning false ends the request loop, and with it the connection. If both limits are equal,
    // the drop wins.
    if (error || first == answer.drop_after) return false;
    if (first == answer.stall_after) {
      if (!hold_stall()) return false;
      asio::write(socket, asio::buffer(answer.body.data() + first, answer.body.size() - first), error);
      if (error) return false;
    }
    return request.keep_alive();
  });
}

}  // namespace tirnel::peers
