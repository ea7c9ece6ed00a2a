#pragma once
// The waits of a streaming dictation: the next audio block (until the flush), the next
// websocket event and the deadline, whichever comes first; a fair draw among those ready.
// A stop requested for the session comes before all of them.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <stop_token>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "cloud/listen_socket.h"
#include "runtime/channel.h"
#include "runtime/clock.h"
#include "runtime/wakeup.h"

namespace tirnel::cloud {

using AudioBlock = std::vector<std::int16_t>;

struct ListenEvent {
  enum class Kind { Audio, AudioEnded, Socket, DeadlinePassed, Stopped };
  Kind kind = Kind::AudioEnded;
  AudioBlock block;    // Audio
  SocketEvent socket;  // Socket
};

// The sources of one session. Runs on the session's strand; the audio sender, the clock's
// timers and the one who stops the session reach it from their own threads.
class ListenSources {
 public:
  ListenSources(runtime::Receiver<AudioBlock>& audio, ListenSocket& socket, std::stop_token stop);
  ~ListenSources();
  ListenSources(const ListenSources&) = delete;
  ListenSources& operator=(const ListenSources&) = delete;

  // From now on the audio is no longer watched and the deadline fires at `at`.
  void set_deadline(runtime::SteadyTime at);

  friend boost::asio::awaitable<ListenEvent> next_listen_event(ListenSources& sources);

 private:
  // Arms the sources that are not armed and takes one of those ready, drawn at random.
  std::optional<ListenEvent> take_ready();

  // What the other threads touch; shared with their callbacks, which may outlive the sources.
  struct Signals {
    runtime::Wakeup wakeup;
    std::atomic<bool> audio_ready{false};
    std::atomic<std::uint64_t> deadline_generation{0};
    std::atomic<bool> deadline_due{false};
    std::atomic<bool> stopped{false};
    std::mutex mutex;
    std::optional<SocketEvent> socket_event;
  };

  runtime::Receiver<AudioBlock>& audio_;
  ListenSocket& socket_;
  std::shared_ptr<Signals> signals_ = std::make_shared<Signals>();
  std::stop_callback<std::function<void()>> on_stop_;
  bool watching_audio_ = true;
  bool audio_armed_ = false;
  bool reading_ = false;
  std::optional<runtime::TimerId> deadline_timer_;
  std::minstd_rand draw_{std::random_device{}()};
};

boost::asio::awaitable<ListenEvent> next_listen_event(ListenSources& sources);

}  // namespace tirnel::cloud
