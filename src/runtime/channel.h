#pragma once
// Channels between threads and tasks.
//
// unbounded<T>() and bounded<T>(capacity) give a (Sender, Receiver) pair: any
// number of senders (copy the Sender) and one receiver. The receiver ends, its
// recv() giving nullopt once the queue is drained, when every sender is gone; a
// send fails once the receiver is gone. oneshot<T>() carries a single value.
// Receiving can block a thread (recv, recv_for) or suspend a task (async_recv).

#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "runtime/clock.h"
#include "runtime/resume_later.h"

namespace tirnel::runtime {

namespace detail {

template <class T>
struct ChannelState {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<T> queue;
  std::size_t capacity = 0;  // 0: unbounded
  std::size_t senders = 1;
  bool receiver_alive = true;
  std::function<void()> async_waiter;  // a suspended async_recv

  bool full() const { return capacity != 0 && queue.size() >= capacity; }
  bool ended() const { return senders == 0 && queue.empty(); }

  // Called with the lock held whenever a receiver could make progress.
  void wake_receiver() {
    changed.notify_all();
    if (async_waiter) std::exchange(async_waiter, nullptr)();
  }
};

}  // namespace detail

enum class TrySend { sent, full, closed };

template <class T>
class Sender {
 public:
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  Sender(const Sender& other) : state_(other.state_) {
    if (state_) {
      std::lock_guard lock(state_->mutex);
      ++state_->senders;
    }
  }
  Sender(Sender&&) noexcept = default;
  Sender& operator=(Sender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~Sender() { close(); }

  // Queues `value`, waiting while a bounded channel is full. False when the receiver is gone.
  bool send(T value) {
    if (!state_) return false;
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [&] { return !state_->receiver_alive || !state_->full(); });
    if (!state_->receiver_alive) return false;
    state_->queue.push_back(std::move(value));
    state_->wake_receiver();
    return true;
  }

  // Queues `value` only if there is room now.
  TrySend try_send(T value) {
    if (!state_) return TrySend::closed;
    std::lock_guard lock(state_->mutex);
    if (!state_->receiver_alive) return TrySend::closed;
    if (state_->full()) return TrySend::full;
    state_->queue.push_back(std::move(value));
    state_->wake_receiver();
    return TrySend::sent;
  }

  // True while the receiver exists.
  bool connected() const {
    if (!state_) return false;
    std::lock_guard lock(state_->mutex);
    return state_->receiver_alive;
  }

  // Drops this sender now instead of at destruction.
  void close() {
    if (!state_) return;
    // Declared before the lock, so that the last owner frees the state only after unlocking.
    auto state = std::move(state_);
    std::lock_guard lock(state->mutex);
    if (--state->senders == 0) state->wake_receiver();
  }

 private:
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    close();
    state_ = std::move(other.state_);
    return *this;
  }
  ~Receiver() { close(); }

  // The next value; nullopt once every sender is gone and the queue is empty.
  std::optional<T> recv() {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
    return take(lock);
  }

  // The next value if one is queued now.
  std::optional<T> try_recv() {
    std::unique_lock lock(state_->mutex);
    return take(lock);
  }

  // The next value, waiting at most `limit` of the process clock's time.
  std::optional<T> recv_for(Duration limit) {
    auto timed_out = std::make_shared<bool>(false);
    auto state = state_;
    TimerId timer = clock().schedule_after(limit, [state, timed_out] {
      std::lock_guard lock(state->mutex);
      *timed_out = true;
      state->changed.notify_all();
    });
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0 || *timed_out; });
    auto value = take(lock);
    lock.unlock();
    clock().cancel(timer);
    return value;
  }

  // True once every sender is gone and nothing is left to receive.
  bool ended() const {
    std::lock_guard lock(state_->mutex);
    return state_->ended();
  }

  // The next value for a task; nullopt when the channel has ended.
  boost::asio::awaitable<std::optional<T>> async_recv() {
    for (;;) {
      {
        std::unique_lock lock(state_->mutex);
        if (!state_->queue.empty() || state_->senders == 0) co_return take(lock);
      }
      co_await wait_for_change();
    }
  }

  // Calls `ready` once, on whichever thread makes it so, when a value is queued or every
  // sender is gone (at once when that is the case already), without taking the value: for a
  // task that waits on several sources. `ready` runs under the channel's lock and must only
  // hand the news on. It replaces an earlier callback that has not been called.
  void notify_when_ready(std::function<void()> ready) {
    std::lock_guard lock(state_->mutex);
    if (!state_->queue.empty() || state_->senders == 0) {
      ready();
    } else {
      state_->async_waiter = std::move(ready);
    }
  }

  void close() {
    if (!state_) return;
    auto state = std::move(state_);  // outlives the lock, as in Sender::close
    std::lock_guard lock(state->mutex);
    state->receiver_alive = false;
    state->async_waiter = nullptr;  // what it holds may hold the receiver's owner
    state->queue.clear();
    state->changed.notify_all();
  }

 private:
  std::optional<T> take(std::unique_lock<std::mutex>&) {
    if (state_->queue.empty()) return std::nullopt;
    std::optional<T> value(std::move(state_->queue.front()));
    state_->queue.pop_front();
    state_->changed.notify_all();  // room for a waiting bounded sender
    return value;
  }

  auto wait_for_change() {
    auto executor_state = state_;
    return boost::asio::async_initiate<const boost::asio::use_awaitable_t<>, void()>(
        [executor_state](auto handler) {
          auto resume = resume_later(std::move(handler));
          std::lock_guard lock(executor_state->mutex);
          if (!executor_state->queue.empty() || executor_state->senders == 0) {
            resume();
          } else {
            executor_state->async_waiter = resume;
          }
        },
        boost::asio::use_awaitable);
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> unbounded() {
  auto state = std::make_shared<detail::ChannelState<T>>();
  return {Sender<T>(state), Receiver<T>(state)};
}

template <class T>
std::pair<Sender<T>, Receiver<T>> bounded(std::size_t capacity) {
  auto state = std::make_shared<detail::ChannelState<T>>();
  state->capacity = capacity == 0 ? 1 : capacity;
  return {Sender<T>(state), Receiver<T>(state)};
}

// A single value from one side to the other.
template <class T>
class OneshotSender {
 public:
  explicit OneshotSender(Sender<T> sender) : sender_(std::move(sender)) {}
  // Delivers the value and ends the sender; false when the receiver is gone.
  bool send(T value) && {
    bool sent = sender_.send(std::move(value));
    sender_.close();
    return sent;
  }

 private:
  Sender<T> sender_;
};

template <class T>
std::pair<OneshotSender<T>, Receiver<T>> oneshot() {
  auto [sender, receiver] = bounded<T>(1);
  return {OneshotSender<T>(std::move(sender)), std::move(receiver)};
}

}  // namespace tirnel::runtime
