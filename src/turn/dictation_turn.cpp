#include "turn/dictation_turn.h"

#include <chrono>
#include <utility>

#include <fmt/format.h>

#include "pill/pill_update.h"
#include "runtime/async_runtime.h"
#include "runtime/log.h"
#include "text/characters.h"
#include "transcript/edit_command.h"
#include "turn/routes.h"
#include "turn/turn_desktop.h"
#include "turn/turn_state.h"
#include "turn/voice_action_step.h"

namespace tirnel::turn {
namespace {

using hotkey::DictationMode;

// Starts a blocking read at once; its answer waits on the returned channel.
template <class T, class Read>
std::shared_ptr<runtime::Receiver<T>> start_read(Read read) {
  auto [sender, receiver] = runtime::oneshot<T>();
  runtime::async_runtime().spawn_blocking(
      [sender = std::make_shared<runtime::OneshotSender<T>>(std::move(sender)), read]() mutable {
        std::move(*sender).send(read());
      });
  return std::make_shared<runtime::Receiver<T>>(std::move(receiver));
}

// The log line of a recognised recording; the cost only with a turn.
std::string words_line(const cloud::ListenResult& result) {
  std::string cost;
  if (result.turn) cost = fmt::format(", cost ${:.4f}", result.cost);
  return fmt::format("transcribed {:.1f}s of audio into {} words{}", result.seconds, count_words(result.text), cost);
}

void end_empty_transcript(TurnState& turn, bool sound) {
  const double seconds = turn.outcome.result.seconds;
  if (!sound && seconds >= 1.0) {
    pill::show_error(turn.app, "No sound from your microphone. Is it muted?");
  } else if (seconds >= 2.0) {
    pill::update_pill(turn.app, {.state = pill::PillState::toast, .text = "Didn't catch any words"});
  } else {
    pill::update_pill(turn.app, {.state = pill::PillState::idle});
  }
}

}  // namespace

std::int64_t elapsed_ms(runtime::SteadyTime since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(runtime::clock().steady_now() - since).count();
}

std::uint64_t count_words(std::string_view text) { return text::split_white_space(text).size(); }

TurnResult fail_turn(std::string sentence) {
  return runtime::Failure<pipeline::DictationFailure>{{runtime::Error(std::move(sentence))}};
}

boost::asio::awaitable<TurnResult> run_dictation_turn(TurnHandover handover) {
  auto state = handover.app->state<state::AppState>();
  if (!state) co_return fail_turn("Tirnel is still starting. Try again.");
  TurnState turn{.app = *handover.app,
                 .state = state,
                 .target_app = std::move(handover.target_app),
                 .mode = handover.mode,
                 .microphone_rate = handover.microphone_rate,
                 .release = runtime::clock().steady_now()};
  const bool command = turn.mode == DictationMode::Command;
  pill::PillUpdate thinking{.state = pill::PillState::thinking};
  thinking.mode = command ? "command" : "dictate";
  pill::update_pill(turn.app, thinking);

  // Started before the words arrive, so the clipboard and caret work overlaps recognition.
  std::shared_ptr<runtime::Receiver<std::optional<std::string>>> selection;
  if (command) {
    selection = start_read<std::optional<std::string>>([] { return turn_desktop().copy_selection(); });
  } else {
    turn.caret = start_read<paste::CaretContext>([] { return turn_desktop().char_before_caret(); });
  }

  std::optional<pipeline::RecordingResult> recorded = co_await handover.recording.async_recv();
  if (!recorded || !*recorded) {
    // The copy of the selection presses Ctrl+C and then puts the user's clipboard back: a
    // failed turn ends only once it has, and not in the middle of the next one's paste.
    if (command) (void)co_await selection->async_recv();
    if (!recorded) co_return fail_turn("The recording ended without a result.");
    co_return runtime::Failure<pipeline::DictationFailure>{recorded->take_error()};
  }
  turn.outcome = std::move(*recorded).value();
  turn.words_ready_ms = elapsed_ms(turn.release);
  const cloud::ListenResult& result = turn.outcome.result;

  runtime::log(words_line(result));

  if (command) {
    std::optional<std::optional<std::string>> copied = co_await selection->async_recv();
    if (copied && *copied) turn.selection = std::move(**copied);
  }

  if (result.text.empty()) {
    end_empty_transcript(turn, handover.sound && handover.sound->load());
    co_return TurnResult();
  }

  turn.settings = state->settings.copy();
  for (const settings::Snippet& snippet : turn.settings.snippets) turn.snippet_triggers.push_back(snippet.trigger);
  turn.cost = result.turn ? result.cost : 0.0;

  if (command) co_return co_await run_command_route(turn);
  if (turn.settings.voice_commands) {
    if (auto edit = transcript::match_edit_command(result.text)) {
      co_await run_edit_command_route(turn, *edit);
      co_return TurnResult();
    }
  }
  if (result.instruction == "act") {
    if (result.action) co_await perform_voice_action(turn.app, *result.action, turn.target_app);
    co_return TurnResult();
  }
  if (result.instruction == "add to calendar") {
    co_await run_event_route(turn);
    co_return TurnResult();
  }
  if (result.instruction == "fill form") {
    co_await run_form_route(turn);
    co_return TurnResult();
  }
  co_return co_await run_plain_dictation(turn);
}

}  // namespace tirnel::turn
