#pragma once
// The cloud peer's side of the streaming dictation socket "/v1/listen": takes over a
// connection whose upgrade request has come (ws, or wss under the peer's TLS), answers what
// it receives from a script, and records every frame.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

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
// What the peer does after sending its answer. Silent: reads no more frames, answers
// nothing (not even a close frame) and keeps the connection until the client ends it.
enum class Then { StayOpen, Close, Drop, Silent };

class ListenService {
 public:
  // Set before the client connects. `hold`, when given, runs on the peer's thread once the
  // message came and before anything is answered: a test holds the answer back with it until
  // its own moment (and lets it go at the latest when it ends).
  void answer(Received when, std::vector<PeerFrame> frames, Then then = Then::StayOpen, std::size_t nth = 1,
              std::function<void()> hold = {});
  // Forgets the script and the counts, for a client's next sessions; the frames stay.
  void restart_script();

  std::vector<ListenFrame> frames() const;
  // Waits (real time, at most 10 s) until the frames received satisfy `done`.
  bool wait_for(const std::function<bool(const std::vector<ListenFrame>&)>& done) const;
  // Waits (real time, at most 10 s) until a socket connection has ended on the peer's side.
  bool wait_for_end() const;
  // How many socket connections have ended on the peer's side so far.
  std::size_t ended_sockets() const;

  // Accepts the upgrade on `stream` (a TCP socket, or the TLS stream over one) and serves the
  // socket until it ends.
  template <class Stream>
  void serve(Stream& stream, const HttpRequest& upgrade);

 private:
  struct Step {
    Received when;
    std::size_t nth;
    std::vector<PeerFrame> frames;
    Then then;
    std::function<void()> hold;
  };
  template <class Stream>
  void serve_socket(Stream& stream, const HttpRequest& upgrade);
  // The script's step for a frame just received, if any.
  std::optional<Step> step_for(const ListenFrame& frame);

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Step> script_;
  std::size_t counts_[4] = {};
  std::vector<ListenFrame> frames_;
  std::size_t ended_ = 0;
};

}  // namespace tirnel::peers
