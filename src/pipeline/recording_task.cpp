#include "pipeline/recording_task.h"

#include <exception>
#include <utility>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include "runtime/async_runtime.h"

namespace tirnel::pipeline {

namespace asio = boost::asio;

void RecordingAbort::abort() {
  if (aborted_.exchange(true)) return;
  stop_.request_stop();
  asio::post(strand_, [self = shared_from_this()] { self->signal_.emit(asio::cancellation_type::terminal); });
}

RunningRecording spawn_recording(RecordingBody body) {
  asio::any_io_executor strand = asio::make_strand(runtime::async_runtime().executor());
  auto abort = std::make_shared<RecordingAbort>(strand);
  auto [sender, receiver] = runtime::oneshot<RecordingResult>();
  auto run = [](RecordingBody body, std::shared_ptr<RecordingAbort> abort,
                runtime::OneshotSender<RecordingResult> result) -> asio::awaitable<void> {
    RecordingResult outcome = co_await body(abort);
    if (!abort->aborted()) (void)std::move(result).send(std::move(outcome));
  };
  // An aborted task ends with the cancellation's exception; nobody waits for it then.
  asio::co_spawn(strand, run(std::move(body), abort, std::move(sender)),
                 asio::bind_cancellation_slot(abort->slot(), [](std::exception_ptr) {}));
  return RunningRecording{std::move(receiver), abort};
}

}  // namespace tirnel::pipeline
