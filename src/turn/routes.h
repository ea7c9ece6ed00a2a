#pragma once
// The routes of a dictation turn, each given the turn's state once the words arrived.

#include <boost/asio/awaitable.hpp>

#include "paste/edit_command.h"
#include "turn/turn_state.h"

namespace tirnel::turn {

boost::asio::awaitable<TurnResult> run_command_route(TurnState& turn);
boost::asio::awaitable<void> run_edit_command_route(TurnState& turn, paste::EditCommand command);
boost::asio::awaitable<void> run_event_route(TurnState& turn);
boost::asio::awaitable<void> run_form_route(TurnState& turn);
boost::asio::awaitable<TurnResult> run_plain_dictation(TurnState& turn);

// Pastes the text, then records the turn.
boost::asio::awaitable<TurnResult> run_output_step(TurnState& turn, OutputRequest request);

// The records after the paste: capture, learning, last text, history, usage, milestones,
// then the done pill or the paste failure.
struct PasteReport {
  std::int64_t formatted_ms = 0;
  std::int64_t pasted_ms = 0;
  std::optional<platform::WindowId> window;
  bool into_terminal = false;  // the window is a terminal's
  runtime::Status pasted;
};
TurnResult record_turn(TurnState& turn, const OutputRequest& request, const PasteReport& paste);

}  // namespace tirnel::turn
