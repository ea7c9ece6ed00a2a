#include "control/finish_dictation.h"

#include <utility>

#include "pipeline/kept_dictations.h"
#include "state/app_state.h"
#include "turn/dictation_turn.h"

namespace tirnel::control {

boost::asio::awaitable<void> finish_dictation(shell::App& app, pipeline::RecordingSession session) {
  turn::TurnHandover handover{&app, session.app, std::move(session.task), session.sound, session.rate, session.mode->load()};
  turn::TurnResult result = co_await turn::run_dictation_turn(std::move(handover));
  if (!result) pipeline::show_turn_error(app, result.error());
  if (const std::shared_ptr<state::AppState> state = app.state<state::AppState>()) state->busy = false;
}

}  // namespace tirnel::control
