#pragma once
// A recording's task: it yields its one RecordingResult on a one-shot channel, which the
// dictation turn awaits, and it can be aborted (a short press, a cancel), which ends it at its
// next wait and makes it yield nothing.

#include <atomic>
#include <functional>
#include <memory>
#include <stop_token>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_signal.hpp>

#include "pipeline/recording_outcome.h"

namespace tirnel::pipeline {

class RecordingAbort : public std::enable_shared_from_this<RecordingAbort> {
 public:
  explicit RecordingAbort(boost::asio::any_io_executor strand) : strand_(std::move(strand)) {}

  // Callable from any thread; the task's waits are cancelled on its own strand, and the
  // work that watches stop_token() (the streaming session, the recognition on the PC) ends.
  void abort();
  bool aborted() const { return aborted_.load(); }
  std::stop_token stop_token() const { return stop_.get_token(); }

  boost::asio::cancellation_slot slot() { return signal_.slot(); }

 private:
  boost::asio::any_io_executor strand_;
  boost::asio::cancellation_signal signal_;
  std::atomic<bool> aborted_{false};
  std::stop_source stop_;
};

struct RunningRecording {
  RecordingTask task;
  std::shared_ptr<RecordingAbort> abort;
};

using RecordingBody = std::function<boost::asio::awaitable<RecordingResult>(std::shared_ptr<RecordingAbort>)>;

// Runs `body` on a strand of the program's asynchronous runtime.
RunningRecording spawn_recording(RecordingBody body);

}  // namespace tirnel::pipeline
