#include "pipeline/mic_watch.h"

#include <algorithm>
#include <cstdlib>

#include <boost/asio/awaitable.hpp>

#include "audio/resample.h"
#include "pill/pill_update.h"
#include "runtime/async_runtime.h"
#include "runtime/log.h"

namespace tirnel::pipeline {
namespace {

constexpr const char* silence_warning = "No sound from your microphone. Is it muted?";

bool loud(std::int16_t sample) { return sample >= 2 || sample <= -2; }

boost::asio::awaitable<void> watch_microphone(shell::App& app, runtime::Receiver<MicBlock> microphone,
                                              runtime::Sender<MicBlock> forward,
                                              runtime::OneshotSender<MicCopy> answer, MicWatchRequest request) {
  const std::uint32_t rate = request.microphone_rate;
  const std::uint32_t copy_rate = request.copy ? std::min(rate, request.copy_rate) : rate;
  audio::ResampleState resampler = audio::resample_state(rate, copy_rate);
  SilenceWatch silence(rate);
  MicCopy copy{{}, copy_rate};
  while (auto block = co_await microphone.async_recv()) {
    if (!request.sound->load()) {
      switch (silence.look(*block, *request.sound)) {
        case SilenceWatch::Change::warn:
          runtime::log("recording: the mic sends only silence");
          pill::update_pill(app, pill::PillUpdate{.state = pill::PillState::listening, .warn = silence_warning});
          break;
        case SilenceWatch::Change::withdraw:
          pill::update_pill(app, pill::PillUpdate{.state = pill::PillState::listening, .warn = ""});
          break;
        case SilenceWatch::Change::none: break;
      }
    }
    if (request.copy) {
      auto part = audio::resample_box(resampler, *block);
      copy.samples.insert(copy.samples.end(), part.begin(), part.end());
    }
    (void)forward.send(std::move(*block));  // a closed channel drops the block
  }
  forward.close();
  (void)std::move(answer).send(std::move(copy));
}

}  // namespace

SilenceWatch::Change SilenceWatch::look(const MicBlock& block, std::atomic<bool>& sound) {
  if (std::any_of(block.begin(), block.end(), loud)) {
    sound = true;
    return silent_ >= limit_ ? Change::withdraw : Change::none;
  }
  const std::uint64_t before = silent_;
  silent_ += block.size();
  return before < limit_ && silent_ >= limit_ ? Change::warn : Change::none;
}

std::pair<runtime::Receiver<MicBlock>, runtime::Receiver<MicCopy>> spawn_mic_watch(shell::App& app,
                                                                                 runtime::Receiver<MicBlock> microphone,
                                                                                 MicWatchRequest request) {
  auto [forward, forwarded] = runtime::unbounded<MicBlock>();
  auto [answer, copy] = runtime::oneshot<MicCopy>();
  runtime::async_runtime().spawn(
      watch_microphone(app, std::move(microphone), std::move(forward), std::move(answer), std::move(request)));
  return {std::move(forwarded), std::move(copy)};
}

}  // namespace tirnel::pipeline
