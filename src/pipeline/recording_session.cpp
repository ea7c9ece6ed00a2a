#include "pipeline/recording_session.h"

#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "audio/speech_gate.h"
#include "capture/capture_switch.h"
#include "cloud/sentences.h"
#include "cloud/stream_dictation.h"
#include "paste/foreground.h"
#include "pill/pill_update.h"
#include "pill/set_pill_clickable.h"
#include "pill/show_main_window.h"
#include "pipeline/kept_dictations.h"
#include "pipeline/network_error.h"
#include "pipeline/on_device_speech.h"
#include "pipeline/private_mode.h"
#include "pipeline/recognize_on_device.h"
#include "platform/window_manager.h"
#include "runtime/log.h"
#include "runtime/thread.h"
#include "settings/credentials.h"
#include "state/app_state.h"
#include "state/begin_watch.h"
#include "state/dictation_flags.h"

namespace tirnel::pipeline {
namespace {

using hotkey::DictationMode;

constexpr std::uint32_t kept_copy_rate = 16'000;

// What the microphone thread takes, moved in once.
struct MicrophoneThreadArgs {
  std::string name;
  audio::AudioSink sink;
  runtime::OneshotSender<audio::MicrophoneReport> reply;
  runtime::Receiver<audio::StopMicrophone> stop;
};

// Starts an unnamed short-lived thread; a refusal is logged and the recording goes on without it.
void start_helper_thread(const char* job, std::function<void()> body) {
  auto started = runtime::spawn_thread({}, std::move(body));
  if (!started) {
    runtime::log(fmt::format("recording: no {} thread: {}", job, started.error().chain()));
    return;
  }
  started->detach();
}

runtime::Failure<DictationFailure> failed(runtime::Error error) { return {DictationFailure{std::move(error), false}}; }

// A failed connection is told in the user's sentence; the transport's own text stays as its
// cause, for the log.
runtime::Error as_told(runtime::Error failure) {
  if (failure.message() == cloud::kUnreachable || !is_connection_failure(failure.chain())) return failure;
  return runtime::Error(std::string(cloud::kUnreachable), std::move(failure));
}

// The copy of the microphone watch, from the table of situations.
MicWatchRequest copy_request(const RecordingHandover& handover) {
  MicWatchRequest request{handover.rate, false, handover.rate, handover.sound};
  if (handover.engine.is_private) return request;
  if (handover.engine.on_device || handover.engine.capture_allowed) {
    request.copy = true;
  } else if (handover.mode == DictationMode::Dictate) {
    request.copy = true;
    request.copy_rate = kept_copy_rate;
  }
  return request;
}

boost::asio::awaitable<RecordingResult> recognize_here(const RecordingHandover& handover,
                                                       std::shared_ptr<const http::Client> client,
                                                       std::vector<std::int16_t> samples, const RecordingAbort& abort) {
  OnDeviceRecording recording{std::move(samples),
                              handover.rate,
                              {handover.data_folder, handover.settings.local_model, handover.settings.language},
                              handover.mode == DictationMode::Command,
                              handover.app_name,
                              handover.settings,
                              abort.stop_token()};
  auto result = co_await recognize_on_device(std::move(client), std::move(recording));
  if (!result) co_return failed(result.take_error());
  co_return RecordingOutcome{std::move(*result), "this-pc", std::nullopt};
}

boost::asio::awaitable<RecordingResult> record_privately(RecordingHandover& handover,
                                                         std::shared_ptr<const http::Client> client,
                                                         runtime::Receiver<MicBlock> forwarded,
                                                         std::shared_ptr<RecordingAbort> abort) {
  std::vector<std::int16_t> buffer;
  while (auto block = co_await forwarded.async_recv()) {
    (void)handover.app->emit_to("pill", "level", audio::block_level(*block));
    buffer.insert(buffer.end(), block->begin(), block->end());
  }
  if (abort->aborted()) co_return failed(runtime::Error("the recording was cancelled"));  // nobody waits
  std::optional<std::vector<std::int16_t>> capture;
  if (handover.engine.capture_allowed) capture = buffer;
  auto outcome = co_await recognize_here(handover, std::move(client), std::move(buffer), *abort);
  if (outcome) outcome->audio = std::move(capture);
  co_return outcome;
}

boost::asio::awaitable<RecordingResult> record_in_the_cloud(RecordingHandover& handover,
                                                            std::shared_ptr<const http::Client> client,
                                                            runtime::Receiver<MicBlock> forwarded,
                                                            runtime::Receiver<MicCopy> copy_answer,
                                                            std::shared_ptr<RecordingAbort> abort) {
  const settings::Settings& settings = handover.settings;
  cloud::ListenRequest request{handover.rate, settings.language, settings.vocabulary, std::nullopt};
  if (handover.mode == DictationMode::Dictate) {
    cloud::DictationFormatting formatting{settings.format_level, handover.app_name, {}, settings.translate_to};
    for (const auto& snippet : settings.snippets) formatting.snippet_triggers.push_back(snippet.trigger);
    request.formatting = std::move(formatting);
  }
  shell::App* app = handover.app;
  cloud::FeedbackReceiver feedback = [app](const audio::ListenFeedback& value) { pill::update_listening_pill(*app, value); };
  const std::stop_token stop = abort->stop_token();
  auto result =
      co_await cloud::stream_dictation(client, std::move(forwarded), std::move(request), std::move(feedback), stop);
  MicCopy copy = (co_await copy_answer.async_recv()).value_or(MicCopy{});

  if (result) {
    std::optional<std::vector<std::int16_t>> audio;
    if (handover.engine.capture_allowed) audio = std::move(copy.samples);
    co_return RecordingOutcome{std::move(*result), "cloud", std::move(audio)};
  }
  runtime::Error failure(result.error());
  if (abort->aborted()) co_return failed(std::move(failure));  // nobody waits; nothing is kept

  const bool long_enough = copy.rate != 0 && copy.samples.size() >= copy.rate / 2;
  // What ends as Command Mode is never offered for a retry, and so never displaces a kept
  // dictation. The copy has come, so the microphone has ended and the mode is final.
  const bool keepable = handover.mode_now->load() == DictationMode::Dictate && long_enough;
  if (handover.engine.on_device && is_network_error(failure.chain())) {
    runtime::log(fmt::format("speech service unreachable ({}); transcribing on this PC", failure.chain()));
    std::optional<std::vector<std::int16_t>> capture;
    if (handover.engine.capture_allowed) capture = copy.samples;
    auto here = co_await recognize_here(handover, client, copy.samples, *abort);
    if (here) {
      here->audio = std::move(capture);
      co_return here;
    }
    // Neither the cloud nor the PC recognised the words: they are kept for a retry.
    if (!keepable || abort->aborted()) co_return here;
    failure = runtime::Error(here.error().error.message(), std::move(failure));
  } else if (!keepable) {
    co_return failed(as_told(std::move(failure)));
  }
  runtime::log(fmt::format("dictation failed ({}); keeping its audio to try again", failure.chain()));
  state::KeptDictation kept{std::move(copy.samples), handover.app_name, runtime::clock().steady_now(), handover.id,
                     handover.window, copy.rate};
  const runtime::Error& cloud_failure = failure.cause() != nullptr ? *failure.cause() : failure;
  co_return runtime::Failure<DictationFailure>{keep_failed_dictation(*handover.app, std::move(kept), cloud_failure)};
}

}  // namespace

std::string pill_mode(DictationMode mode) { return mode == DictationMode::Command ? "command" : "dictate"; }

EngineChoice choose_engine(const settings::Settings& settings, const std::filesystem::path& data_folder,
                           const std::string& app) {
  EngineChoice choice;
  const bool known = settings.local_model == "base" || settings.local_model == "small";
  choice.on_device = known && on_device_speech().installed(data_folder, settings.local_model);
  const bool private_app = is_private_app(settings, app);
  choice.is_private = choice.on_device && private_app;
  choice.capture_allowed = capture::capture_enabled() && !settings.privacy &&
                           !(settings.private_mode == "apps" && private_app);
  return choice;
}

runtime::Result<RecordingSession, runtime::Error> start_recording(shell::App& app, std::uint64_t id, DictationMode mode,
                                                                  bool locked) {
  const std::shared_ptr<state::AppState> state = app.state<state::AppState>();
  if (!state) return runtime::fail(runtime::Error("the application is not set up"));
  settings::Settings settings = state->settings.copy();
  std::string app_name = paste::foreground_app_name();
  const std::filesystem::path data_folder = state->data_dir;
  const EngineChoice engine = choose_engine(settings, data_folder, app_name);

  if (!settings::read_credential("session")) {
    app.post([&app] { pill::show_main_window(app); });
    return runtime::fail(runtime::Error("Sign in to Tirnel to start dictating"));
  }
  state::learn_generation().fetch_add(1);
  state::listening() = true;
  const std::uint64_t window = platform::window_manager().foreground_window().value_or(0);

  auto [reply, reply_rx] = runtime::oneshot<audio::MicrophoneReport>();
  auto [stop, stop_rx] = runtime::unbounded<audio::StopMicrophone>();
  auto [sink, microphone] = runtime::unbounded<MicBlock>();
  auto args = std::make_shared<MicrophoneThreadArgs>(
      MicrophoneThreadArgs{settings.mic, std::move(sink), std::move(reply), std::move(stop_rx)});
  auto thread = runtime::spawn_thread({.name = "tirnel-audio"}, [args] {
    audio::open_microphone_thread(std::move(args->name), std::move(args->sink), std::move(args->reply),
                                  std::move(args->stop));
  });
  args.reset();
  if (!thread) {
    state::listening() = false;
    return runtime::fail(thread.take_error());
  }
  thread->detach();
  auto answer = reply_rx.recv();
  if (!answer) {
    state::listening() = false;
    return runtime::fail(runtime::Error("audio thread died"));
  }
  if (!*answer) {
    state::listening() = false;
    return runtime::fail(answer->take_error());
  }
  const std::uint32_t rate = answer->value();

  runtime::log(fmt::format("recording: mic open at {} Hz, target app {}{}", rate, app_name,
                           engine.is_private ? ", private" : ""));
  if (engine.on_device) {
    start_helper_thread("model preload", [data_folder, model = settings.local_model] {
      preload_model_thread(data_folder, model);
    });
  }
  paste::place_pill_window(app);
  pill::post_pill_clickable(app, false);
  pill::update_pill(app, pill::PillUpdate{.state = pill::PillState::listening,
                              .mode = pill_mode(mode),
                              .locked = locked,
                              .start = true,
                              .is_private = engine.is_private,
                              .sounds = settings.sounds,
                              .text = ""});

  auto flags = std::make_shared<MuteFlags>();
  if (settings.mute_media) start_helper_thread("speaker mute", [flags] { mute_after_delay(*flags); });
  auto sound = std::make_shared<std::atomic<bool>>(false);
  auto mode_now = std::make_shared<std::atomic<DictationMode>>(mode);

  auto handover = std::make_shared<RecordingHandover>(RecordingHandover{&app, data_folder, std::move(settings), rate,
                                                                        engine, mode, mode_now, std::move(microphone),
                                                                        sound, app_name, id, window});
  RunningRecording running = spawn_recording([handover](std::shared_ptr<RecordingAbort> abort) {
    return run_recording(std::move(*handover), std::move(abort));
  });

  return RecordingSession{std::move(stop), rate, std::move(app_name), runtime::clock().steady_now(),
                          std::move(running.task), std::move(running.abort), std::move(flags), std::move(sound), id,
                          std::move(mode_now), locked};
}

boost::asio::awaitable<RecordingResult> run_recording(RecordingHandover handover, std::shared_ptr<RecordingAbort> abort) {
  const std::shared_ptr<state::AppState> state = handover.app->state<state::AppState>();
  std::shared_ptr<const http::Client> client = state ? state->http : nullptr;
  auto [forwarded, copy] = spawn_mic_watch(*handover.app, std::move(handover.microphone), copy_request(handover));
  if (handover.engine.is_private)
    co_return co_await record_privately(handover, client, std::move(forwarded), std::move(abort));
  co_return co_await record_in_the_cloud(handover, client, std::move(forwarded), std::move(copy), std::move(abort));
}

}  // namespace tirnel::pipeline
