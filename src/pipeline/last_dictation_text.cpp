#include "pipeline/last_dictation_text.h"

#include "state/app_state.h"

namespace tirnel::pipeline {

std::optional<std::string> last_dictation_text(shell::App& app) {
  const std::shared_ptr<state::AppState> state = app.state<state::AppState>();
  if (!state) return std::nullopt;
  if (std::optional<std::string> last = state->last_text.copy()) return last;
  // One lock at a time: last_text is released before the history is taken.
  auto history = state->history.lock();
  if (history->empty()) return std::nullopt;
  return history->front().text;
}

}  // namespace tirnel::pipeline
