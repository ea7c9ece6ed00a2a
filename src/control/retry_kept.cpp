#include "control/retry_kept.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include <fmt/format.h>

#include "control/finish_dictation.h"
#include "pill/pill_update.h"
#include "pill/set_pill_clickable.h"
#include "pipeline/kept_dictations.h"
#include "platform/window_manager.h"
#include "runtime/async_runtime.h"
#include "runtime/log.h"
#include "state/app_state.h"

namespace tirnel::control {
namespace {

using namespace std::chrono_literals;

boost::asio::awaitable<pipeline::RecordingResult> transcribe_kept_audio(shell::App& app, settings::Settings settings,
                                                              state::KeptDictation kept) {
  auto samples = std::make_shared<const std::vector<std::int16_t>>(std::move(kept.samples));
  auto [sender, receiver] = runtime::unbounded<cloud::AudioBlock>();
  runtime::async_runtime().spawn(feed_kept_audio(samples, std::move(sender), kept.rate));

  cloud::DictationFormatting formatting{settings.format_level, kept.app, {}, settings.translate_to};
  for (const auto& snippet : settings.snippets) formatting.snippet_triggers.push_back(snippet.trigger);
  cloud::ListenRequest request{kept.rate, settings.language, settings.vocabulary, std::move(formatting)};
  const std::shared_ptr<state::AppState> state = app.state<state::AppState>();
  std::shared_ptr<const http::Client> client = state ? state->http : nullptr;
  cloud::FeedbackReceiver no_feedback;
  const std::stop_token runs_to_its_end;
  auto result =
      co_await cloud::stream_dictation(client, std::move(receiver), std::move(request), no_feedback, runs_to_its_end);
  if (result) co_return pipeline::RecordingOutcome{std::move(*result), "cloud", std::nullopt};

  const runtime::Error failure(result.error());
  runtime::log(fmt::format("trying again failed ({}); still keeping the audio", failure.chain()));
  state::KeptDictation again{*samples, kept.app, runtime::clock().steady_now(), kept.id, kept.window, kept.rate};
  co_return runtime::Failure<pipeline::DictationFailure>{
      pipeline::keep_failed_dictation(app, std::move(again), failure, pipeline::KeepRule::only_into_empty)};
}

}  // namespace

std::size_t kept_block_length(std::uint32_t rate) { return std::max<std::size_t>(rate / 10, 1); }

boost::asio::awaitable<void> feed_kept_audio(std::shared_ptr<const std::vector<std::int16_t>> samples,
                                             runtime::Sender<cloud::AudioBlock> audio, std::uint32_t rate) {
  const std::size_t block = kept_block_length(rate);
  for (std::size_t from = 0; from < samples->size(); from += block) {
    const std::size_t to = std::min(samples->size(), from + block);
    if (!audio.send(cloud::AudioBlock(samples->begin() + from, samples->begin() + to))) co_return;
    co_await runtime::sleep(10ms);
  }
}

void return_to_window(std::uint64_t window) {
  if (window == 0) return;
  platform::WindowManager& windows = platform::window_manager();
  const auto front = windows.foreground_window();
  if (!front || *front == window) return;
  if (windows.window_process_id(*front) != platform::this_process_id()) return;
  (void)windows.activate(window);
  runtime::clock().sleep_for(80ms);
}

pipeline::RecordingSession spawn_kept_listen(shell::App& app, state::KeptDictation kept) {
  const std::shared_ptr<state::AppState> state = app.state<state::AppState>();
  settings::Settings settings = state ? state->settings.copy() : settings::Settings{};
  auto body_args = std::make_shared<std::pair<settings::Settings, state::KeptDictation>>(std::move(settings), kept);
  pipeline::RunningRecording running = pipeline::spawn_recording([&app, body_args](std::shared_ptr<pipeline::RecordingAbort>) {
    return transcribe_kept_audio(app, std::move(body_args->first), std::move(body_args->second));
  });
  auto [stop, unused] = runtime::unbounded<audio::StopMicrophone>();  // no microphone runs
  return pipeline::RecordingSession{std::move(stop),
                          kept.rate,
                          kept.app,
                          runtime::clock().steady_now(),
                          std::move(running.task),
                          std::move(running.abort),
                          std::make_shared<pipeline::MuteFlags>(),
                          std::make_shared<std::atomic<bool>>(true),
                          kept.id,
                          std::make_shared<std::atomic<hotkey::DictationMode>>(hotkey::DictationMode::Dictate),
                          false};
}

boost::asio::awaitable<void> retry_kept_dictation(shell::App& app) {
  pill::post_pill_clickable(app, false);
  std::optional<state::KeptDictation> kept = pipeline::take_kept_dictation(app);
  if (!kept || !pipeline::still_kept(kept->kept_at)) {
    pill::show_error(app, "That dictation is no longer kept.");
    co_return;
  }
  const std::shared_ptr<state::AppState> state = app.state<state::AppState>();
  if (!state) co_return;
  if (state->busy.exchange(true)) {
    // Back only into an empty slot: a dictation kept meanwhile is the newer one and wins.
    {
      auto slot = state->kept.lock();
      if (!slot->has_value()) *slot = std::move(*kept);
    }
    pill::show_error(app, "Finish this dictation first, then try again.");
    co_return;
  }
  runtime::log(fmt::format("trying a kept dictation again ({:.1f}s of audio)",
                           static_cast<double>(kept->samples.size()) / kept->rate));
  const std::uint64_t window = kept->window;
  try {
    co_await runtime::async_runtime().blocking([window] { return_to_window(window); });
  } catch (const std::exception&) {
  }
  pipeline::RecordingSession session = spawn_kept_listen(app, std::move(*kept));
  co_await finish_dictation(app, std::move(session));
}

}  // namespace tirnel::control
