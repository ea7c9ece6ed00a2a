// The spoken edit command route: "delete that", "new line" and the like, carried out as keys.

#include <fmt/format.h>

#include "pipeline/pill_update.h"
#include "learn/job/begin_watch.h"
#include "pipeline/turn/keep_if_recent.h"
#include "pipeline/turn/routes.h"
#include "pipeline/turn/turn_desktop.h"
#include "runtime/async_runtime.h"
#include "runtime/log.h"

namespace tirnel::pipeline {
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
  std::optional<LastPaste> last_paste = keep_if_recent(turn.state->last_paste.copy());
  auto run = [command, app = turn.target_app, last_paste] {
    return turn_desktop().run_edit_command(command, app, last_paste);
  };
  runtime::Result<std::string> done = co_await runtime::async_runtime().blocking(std::move(run));
  runtime::log(fmt::format("voice command: {}", command_name(command)));
  if (!done) {
    show_error(turn.app, done.error());
    co_return;
  }
  if (command == paste::EditCommand::DeleteThat) {
    // Nothing may refer to the deleted text any more: neither a later edit nor a learning watch.
    turn.state->last_paste.lock()->reset();
    ++learn::generation();
  }
  update_pill(turn.app, {.state = PillState::toast, .text = fmt::format("✓ {}", *done)});
}

}  // namespace tirnel::pipeline
