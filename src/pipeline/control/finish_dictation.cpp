#include "pipeline/control/finish_dictation.h"

#include <utility>

#include "pipeline/kept_dictations.h"
#include "pipeline/state/app_state.h"
#include "pipeline/turn/dictation_turn.h"

namespace tirnel::pipeline {

boost::asio::awaitable<void> finish_dictation(shell::App& app, RecordingSession session) {
  TurnHandover handover{&app, session.app, std::move(session.task), session.sound, session.rate, session.mode};
  TurnResult result = co_await run_dictation_turn(std::move(handover));
  if (!result) show_turn_error(app, result.error());
  if (const std::shared_ptr<AppState> state = app.state<AppState>()) state->busy = false;
}

}  // namespace tirnel::pipeline
