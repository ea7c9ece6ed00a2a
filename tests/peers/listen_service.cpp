/*
 * Plays the server side of a websocket session from a script while other threads watch through the
 * same mutex. serve runs serve_socket; each frame read there goes through step_for, which records
 * it, wakes the waiters and returns a copy of the matching step. That step is then played without
 * the lock: first hold, then its frames, then its Then action. serve counts the end afterwards,
 * after a failed upgrade too.
 */
#include "peers/listen_service.h"

#include <algorithm>
#include <iterator>

#include <chrono>

#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <nlohmann/json.hpp>

namespace tirnel::peers {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using asio::ip::tcp;

namespace {

// The kind of client message a script step waits for; none for other texts.
std::optional<Received> received_kind(const ListenFrame& frame) {
  if (frame.kind == ListenFrame::Kind::Binary) return Received::Audio;
  if (frame.kind != ListenFrame::Kind::Text) return std::nullopt;
  // With exceptions off, bad JSON becomes a discarded value, which the is_object check turns away.
  const auto message = nlohmann::json::parse(frame.data, nullptr, false);
  if (!message.is_object() || !message.contains("type") || !message["type"].is_string()) return std::nullopt;
  const auto& type = message["type"].get_ref<const std::string&>();
  if (type == "start") return Received::Start;
  if (type == "flush") return Received::Flush;
  if (type == "close") return Received::CloseRequest;
  return std::nullopt;
}

}  // namespace

void ListenService::answer(Received when, std::vector<PeerFrame> frames, Then then, std::size_t nth,
                           std::function<void()> hold) {
  std::lock_guard lock(mutex_);
  script_.push_back({when, nth, std::move(frames), then, std::move(hold)});
}

void ListenService::restart_script() {
  std::lock_guard lock(mutex_);
  script_.clear();
  // ended_ stays as well, so wait_for_end returns at once if an earlier session has already ended.
  std::fill(std::begin(counts_), std::end(counts_), 0);
}

std::vector<ListenFrame> ListenService::frames() const {
  std::lock_guard lock(mutex_);
  return frames_;
}

bool ListenService::wait_for(const std::function<bool(const std::vector<ListenFrame>&)>& done) const {
  std::unique_lock lock(mutex_);
  // done runs with mutex_ held, so it must look at its argument and not call frames(), which would
  // lock the same mutex again.
  return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return done(frames_); });
}

bool ListenService::wait_for_end() const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return ended_ > 0; });
}

std::size_t ListenService::ended_sockets() const {
  std::lock_guard lock(mutex_);
  return ended_;
}

std::optional<ListenService::Step> ListenService::step_for(const ListenFrame& frame) {
  std::lock_guard lock(mutex_);
  frames_.push_back(frame);
  changed_.notify_all();
  const auto kind = received_kind(frame);
  if (!kind) return std::nullopt;
  // Counting starts at 1 and is separate for each kind: a step for Audio with nth 3 matches the
  // third binary frame, whatever texts came between.
  const std::size_t count = ++counts_[static_cast<int>(*kind)];
  for (const auto& step : script_) {
    // The first match in the order added wins; returning a copy lets the step outlive a
    // restart_script.
    if (step.when == *kind && step.nth == count) return step;
  }
  return std::nullopt;
}

template <class Stream>
void ListenService::serve_socket(Stream& stream, const HttpRequest& upgrade) {
  tcp::socket& socket = beast::get_lowest_layer(stream);
  boost::system::error_code error;
  websocket::stream<Stream&> ws(stream);
  ws.accept(upgrade, error);
  if (error) return;
  for (;;) {
    beast::flat_buffer message;
    ws.read(message, error);
    ListenFrame frame;
    // Beast reports the client's close frame as this error, having answered it already; it is
    // still recorded as a frame.
    if (error == websocket::error::closed) {
      frame.kind = ListenFrame::Kind::Close;
      frame.close_code = ws.reason().code;
    } else if (error) {
      return;
    } else {
      frame.kind = ws.got_text() ? ListenFrame::Kind::Text : ListenFrame::Kind::Binary;
      frame.data = beast::buffers_to_string(message.data());
    }
    auto step = step_for(frame);
    if (frame.kind == ListenFrame::Kind::Close) return;
    if (!step) continue;
    // No further frame is read while this blocks, but frames() and the waits still work because
    // mutex_ is free.
    if (step->hold) step->hold();
    for (const auto& out : step->frames) {
      if (out.kind == PeerFrame::Kind::Ping) {
        ws.ping(websocket::ping_data(out.data), error);
      } else {
        ws.text(out.kind == PeerFrame::Kind::Text);
        ws.write(asio::buffer(out.data), error);
      }
      if (error) return;
    }
    if (step->then == Then::Close) {
      // Waits for the client's own close frame; messages arriving meanwhile are dropped
      // unrecorded.
      ws.close(websocket::close_code::normal, error);
      return;
    }
    if (step->then == Then::Drop) {
      // Ends the TCP connection below websocket and TLS, so the client gets no close frame.
      socket.shutdown(tcp::socket::shutdown_both, error);
      return;
    }
    if (step->then == Then::Silent) {
      // Reads raw bytes under the websocket layer, which therefore never sees a ping or close to
      // reply to.
      char ignored[512];
      while (!error) socket.read_some(asio::buffer(ignored), error);
      return;
    }
  }
}

template <class Stream>
void ListenService::serve(Stream& stream, const HttpRequest& upgrade) {
  serve_socket(stream, upgrade);
  std::lock_guard lock(mutex_);
  ++ended_;
  changed_.notify_all();
}

// The template bodies live in this source file, so each stream type a caller uses needs its
// instantiation here.
template void ListenService::serve(tcp::socket&, const HttpRequest&);
template void ListenService::serve(asio::ssl::stream<tcp::socket&>&, const HttpRequest&);

}  // namespace tirnel::peers
