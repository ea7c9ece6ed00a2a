#pragma once
// The websocket of a streaming dictation: ws, or wss with the system's (or the given)
// certificates, opened with the session's headers. Every operation runs on the executor the
// socket was opened on (a strand), one read and one write at most at a time.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "cloud/listen_endpoint.h"
#include "cloud/sentences.h"
#include "runtime/clock.h"
#include "runtime/error.h"

namespace tirnel::cloud {

struct ListenHandshake {
  ListenTarget target;
  std::vector<Header> headers;
  std::string trusted_certificates;  // PEM trusted in place of the system's; empty: the system's
};

// What one read brought.
struct SocketEvent {
  enum class Kind { Text, Binary, Closed, Failed };
  Kind kind = Kind::Failed;
  std::string data;  // the message, or the failure's text
};

inline constexpr std::string_view kWriteTimedOut = "websocket connection timed out while sending";

class ListenSocket {
 public:
  struct Impl;

  // Opens the socket: name lookup, TCP, TLS for wss and the upgrade, all within `limit` of
  // the process clock, given up at once when a stop is requested through `stop`. The
  // upgrade's answer is read only for its status.
  static boost::asio::awaitable<runtime::Result<ListenSocket, ListenConnectError>> connect(
      const ListenHandshake& handshake, runtime::Duration limit, std::stop_token stop);

  // One text or binary message (16-bit little-endian samples); the failure's text names
  // the connection. A message still not written after `limit` of the process clock (the
  // peer reads nothing, or the socket is stuck in a closing handshake the peer never
  // answers) shuts the connection and fails with kWriteTimedOut.
  boost::asio::awaitable<runtime::Status> send_text(std::string_view text, runtime::Duration limit);
  boost::asio::awaitable<runtime::Status> send_samples(std::span<const std::int16_t> samples,
                                                       runtime::Duration limit);

  // Starts reading one message; `done` runs on the socket's executor when it comes. Pings
  // are answered on the way.
  void start_read(std::function<void(SocketEvent)> done);

  // The closing handshake (a close frame without a status code), given up after `limit`;
  // failures are ignored. Then as drop().
  boost::asio::awaitable<void> close(runtime::Duration limit);

  // Shuts the connection without a handshake and waits for a read in flight to end.
  boost::asio::awaitable<void> drop();

 private:
  explicit ListenSocket(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<Impl> impl_;
};

}  // namespace tirnel::cloud
