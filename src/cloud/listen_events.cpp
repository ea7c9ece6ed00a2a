#include "cloud/listen_events.h"

#include <array>
#include <cstddef>

namespace tirnel::cloud {

ListenSources::ListenSources(runtime::Receiver<AudioBlock>& audio, ListenSocket& socket, std::stop_token stop)
    : audio_(audio), socket_(socket), on_stop_(std::move(stop), [signals = signals_] {
        signals->stopped = true;
        signals->wakeup.notify();
      }) {}

ListenSources::~ListenSources() {
  if (deadline_timer_) runtime::clock().cancel(*deadline_timer_);
}

void ListenSources::set_deadline(runtime::SteadyTime at) {
  watching_audio_ = false;
  if (deadline_timer_) runtime::clock().cancel(*deadline_timer_);
  const std::uint64_t generation = ++signals_->deadline_generation;
  signals_->deadline_due = false;
  auto& clock = runtime::clock();
  deadline_timer_ = clock.schedule_after(at - clock.steady_now(), [signals = signals_, generation] {
    if (signals->deadline_generation != generation) return;
    signals->deadline_due = true;
    signals->wakeup.notify();
  });
}

std::optional<ListenEvent> ListenSources::take_ready() {
  if (signals_->stopped) return ListenEvent{ListenEvent::Kind::Stopped};
  if (watching_audio_ && !audio_armed_) {
    audio_armed_ = true;
    audio_.notify_when_ready([shared = signals_] {
      shared->audio_ready = true;
      shared->wakeup.notify();
    });
  }
  if (!reading_) {
    reading_ = true;
    socket_.start_read([shared = signals_](SocketEvent event) {
      {
        std::lock_guard lock(shared->mutex);
        shared->socket_event = std::move(event);
      }
      shared->wakeup.notify();
    });
  }

  std::array<ListenEvent::Kind, 3> ready;
  std::size_t count = 0;
  if (watching_audio_ && signals_->audio_ready) ready[count++] = ListenEvent::Kind::Audio;
  {
    std::lock_guard lock(signals_->mutex);
    if (signals_->socket_event) ready[count++] = ListenEvent::Kind::Socket;
  }
  if (signals_->deadline_due) ready[count++] = ListenEvent::Kind::DeadlinePassed;
  if (count == 0) return std::nullopt;

  ListenEvent event;
  event.kind = ready[count == 1 ? 0 : std::uniform_int_distribution<std::size_t>(0, count - 1)(draw_)];
  switch (event.kind) {
    case ListenEvent::Kind::Audio:
      signals_->audio_ready = false;
      audio_armed_ = false;
      if (auto block = audio_.try_recv()) {
        event.block = std::move(*block);
        return event;
      }
      if (!audio_.ended()) return std::nullopt;  // a wake whose block is already taken
      event.kind = ListenEvent::Kind::AudioEnded;
      return event;
    case ListenEvent::Kind::Socket: {
      std::lock_guard lock(signals_->mutex);
      event.socket = std::move(*signals_->socket_event);
      signals_->socket_event.reset();
      reading_ = false;
      return event;
    }
    default: signals_->deadline_due = false; return event;
  }
}

boost::asio::awaitable<ListenEvent> next_listen_event(ListenSources& sources) {
  std::optional<ListenEvent> event;
  while (!(event = sources.take_ready())) co_await sources.signals_->wakeup.wait();
  co_return std::move(*event);
}

}  // namespace tirnel::cloud
