#pragma once
// A local stand-in for the cloud service's streaming dictation socket "/v1/listen": serves
// upgraded websocket connections on 127.0.0.1 (ws, or wss with a certificate made at start),
// answers what it receives from a script, and records the upgrade request and every frame.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/ssl/context.hpp>

#include "peers/local_server.h"

namespace tirnel::peers {

// A frame the client sent.
struct ListenFrame {
  enum class Kind { Text, Binary, Close };
  Kind kind = Kind::Text;
  std::string data;         // the message's bytes
  unsigned close_code = 0;  // Close: the status code, 0 when the frame carried none
};

// A frame the peer sends.
struct PeerFrame {
  enum class Kind { Text, Binary, Ping };
  Kind kind = Kind::Text;
  std::string data;
};

inline PeerFrame text_frame(std::string text) { return {PeerFrame::Kind::Text, std::move(text)}; }

// What the peer answers: once the `nth` message of this kind has come.
enum class Received { Start, Audio, Flush, CloseRequest };
// What the peer does after sending its answer.
enum class Then { StayOpen, Close, Drop };

class ListenService {
 public:
  enum class Transport { Plain, Secure };

  explicit ListenService(Transport transport = Transport::Plain);
  ~ListenService();
  ListenService(const ListenService&) = delete;
  ListenService& operator=(const ListenService&) = delete;

  // "http://127.0.0.1:<port>" or "https://...": an API base whose socket is this peer.
  std::string api_base() const;
  // The certificate of the secure peer in PEM, for the client to trust.
  const std::string& certificate() const { return certificate_; }

  // Set before the client connects.
  void refuse_upgrade(unsigned status);
  void stall_upgrade();  // reads the upgrade request and never answers it
  void answer(Received when, std::vector<PeerFrame> frames, Then then = Then::StayOpen, std::size_t nth = 1);

  // The upgrade request of the last connection, once one came.
  std::optional<HttpRequest> upgrade_request() const;
  std::vector<ListenFrame> frames() const;
  // Waits (real time, at most 10 s) until the frames received satisfy `done`.
  bool wait_for(const std::function<bool(const std::vector<ListenFrame>&)>& done) const;
  // Waits (real time, at most 10 s) until the connection has ended on the peer's side.
  bool wait_for_end() const;

 private:
  struct Step {
    Received when;
    std::size_t nth;
    std::vector<PeerFrame> frames;
    Then then;
  };
  template <class Stream>
  void serve(Stream& stream, boost::asio::ip::tcp::socket& socket);
  void serve_connection(boost::asio::ip::tcp::socket& socket);
  // The script's step for a frame just received, if any.
  std::optional<Step> step_for(const ListenFrame& frame);

  std::string certificate_;
  boost::asio::ssl::context tls_{boost::asio::ssl::context::tls_server};
  bool secure_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  unsigned refuse_status_ = 0;
  bool stall_ = false;
  std::vector<Step> script_;
  std::size_t counts_[4] = {};
  std::optional<HttpRequest> upgrade_;
  std::vector<ListenFrame> frames_;
  bool ended_ = false;
  LocalServer server_;  // last: stopped before what it serves goes
};

}  // namespace tirnel::peers
