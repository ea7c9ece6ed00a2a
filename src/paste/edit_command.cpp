#include "paste/edit_command.h"

#include <algorithm>
#include <chrono>

#include "paste/clipboard_paste.h"
#include "paste/foreground.h"
#include "paste/keys.h"
#include "platform/clipboard.h"
#include "platform/key_codes.h"
#include "runtime/clock.h"
#include "text/utf8.h"

namespace tirnel::paste {
namespace {

using namespace std::chrono_literals;

namespace vk = platform::vk;
constexpr std::size_t most_characters = 5000;

struct Plan {
  KeySequence keys;
  const char* answer;
  bool in_terminals;
};

Plan plan(EditCommand command, std::size_t count) {
  switch (command) {
    case EditCommand::DeleteThat: return {taps(vk::backspace, count), "Deleted", true};
    case EditCommand::SelectThat: return {hold_modifier(vk::shift, taps(vk::left, count)), "Selected", false};
    case EditCommand::NewLine: return {hold_modifier(vk::shift, taps(vk::enter)), "New line", false};
    case EditCommand::NewParagraph: return {hold_modifier(vk::shift, taps(vk::enter, 2)), "New paragraph", false};
    case EditCommand::Undo: return {ctrl(vk::z), "Undone", false};
    case EditCommand::Redo: return {ctrl(vk::y), "Redone", false};
    case EditCommand::SelectAll: return {ctrl(vk::a), "Selected all", false};
    case EditCommand::DeleteLastWord: return {ctrl(vk::backspace), "Deleted a word", true};
    case EditCommand::GoToEnd: return {ctrl(vk::end), "At the end", true};
    case EditCommand::GoToStart: return {ctrl(vk::home), "At the start", true};
    case EditCommand::CopyThat: return {ctrl(vk::c), "Copied", false};
  }
  return {{}, "", false};
}

// A program puts what it copies on the clipboard a little after the keys, later still on a
// busy machine: the copy answers once it is there, so that a paste right after it is not
// overtaken by it (and pastes what was copied, not the board as it was). A copy of nothing
// changes nothing, hence the bound.
constexpr auto copy_patience = 1s;

void wait_for_copy(std::uint64_t count_before) {
  auto& board = platform::clipboard();
  auto& clock = runtime::clock();
  const auto deadline = clock.steady_now() + copy_patience;
  while (board.change_count() == count_before && clock.steady_now() < deadline) clock.sleep_for(10ms);
}

bool works_on_last_paste(EditCommand command) {
  return command == EditCommand::DeleteThat || command == EditCommand::SelectThat;
}

}  // namespace

runtime::Result<std::string> run_edit_command(EditCommand command, std::string_view app,
                                              const std::optional<state::LastPaste>& last_paste) {
  Plan chosen = plan(command, 0);
  const auto front = platform::window_manager().foreground_window();
  const bool terminal = is_terminal_app(app) || (front && is_terminal_window(*front));
  if (terminal && !chosen.in_terminals) return runtime::fail("That command doesn't work in terminals.");
  if (works_on_last_paste(command)) {
    if (!last_paste || front != last_paste->window) {
      return runtime::fail("Nothing recent to change here.");
    }
    chosen = plan(command, std::min(text::count_characters(last_paste->text), most_characters));
  }
  wait_for_modifiers();
  // Only a copy asks the clipboard, which costs a round trip to the display server.
  const bool copy = command == EditCommand::CopyThat;
  const std::uint64_t count_before = copy ? platform::clipboard().change_count() : 0;
  if (auto sent = send_keys(chosen.keys); !sent) return runtime::fail(sent.error());
  if (copy) wait_for_copy(count_before);
  return std::string(chosen.answer);
}

runtime::Status replace_last_paste(platform::WindowId window, std::string_view replacement) {
  auto& windows = platform::window_manager();
  if (auto front = windows.foreground_window(); front != window) {
    const auto owner = front ? windows.window_process_id(*front) : std::nullopt;
    if (owner != platform::this_process_id()) return runtime::fail("You switched windows, so nothing was changed.");
    (void)windows.activate(window);
    runtime::clock().sleep_for(80ms);
    if (windows.foreground_window() != window) {
      return runtime::fail("Couldn't get back to your text. Click into it and try Command Mode.");
    }
  }
  wait_for_modifiers();
  if (auto sent = send_keys(ctrl(vk::z)); !sent) return sent;
  runtime::clock().sleep_for(90ms);
  return paste_with_keys(replacement, false);
}

}  // namespace tirnel::paste
