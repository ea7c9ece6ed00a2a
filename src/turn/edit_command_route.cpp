// The spoken edit command route: "delete that", "new line" and the like, carried out as keys.

#include <fmt/format.h>

#include "pill/pill_update.h"
#include "runtime/async_runtime.h"
#include "runtime/log.h"
#include "state/begin_watch.h"
#include "turn/keep_if_recent.h"
#include "turn/routes.h"
#include "turn/turn_desktop.h"

namespace tirnel::turn {
namespace {

std::string_view command_name(paste::EditCommand command) {
  using enum paste::EditCommand;
  switch (command) {
    case DeleteThat: return "DeleteThat";
    case SelectThat: return "SelectThat";
    case NewLine: return "NewLine";
    case NewParagraph: return "NewParagraph";
    case Undo: return "Undo";
    case Redo: return "Redo";
    case SelectAll: return "SelectAll";
    case DeleteLastWord: return "DeleteLastWord";
    case GoToEnd: return "GoToEnd";
    case GoToStart: return "GoToStart";
    case CopyThat: return "CopyThat";
  }
  return "unknown";
}

}  // namespace

boost::asio::awaitable<void> run_edit_command_route(TurnState& turn, paste::EditCommand command) {
  std::optional<state::LastPaste> last_paste = keep_if_recent(turn.state->last_paste.copy());
  auto run = [command, app = turn.target_app, last_paste] {
    return turn_desktop().run_edit_command(command, app, last_paste);
  };
  runtime::Result<std::string> done = co_await runtime::async_runtime().blocking(std::move(run));
  runtime::log(fmt::format("voice command: {}", command_name(command)));
  if (!done) {
    pill::show_error(turn.app, done.error());
    co_return;
  }
  if (command == paste::EditCommand::DeleteThat) {
    // Nothing may refer to the deleted text any more: neither a later edit nor a learning watch.
    turn.state->last_paste.lock()->reset();
    ++state::learn_generation();
  }
  pill::update_pill(turn.app, {.state = pill::PillState::toast, .text = fmt::format("✓ {}", *done)});
}

}  // namespace tirnel::turn
