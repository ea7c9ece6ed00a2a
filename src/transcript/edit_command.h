#pragma once
// Short spoken editing commands ("undo that", "new line") that act on the focused field
// instead of being written into it.

#include <optional>
#include <string_view>

namespace tirnel::transcript {

enum class EditCommand {
  DeleteThat,
  SelectThat,
  NewLine,
  NewParagraph,
  Undo,
  Redo,
  SelectAll,
  DeleteLastWord,
  GoToEnd,
  GoToStart,
  CopyThat,
};

// The command the whole text says, punctuation and case aside, with or without the
// product name in front; none for anything else.
std::optional<EditCommand> match_edit_command(std::string_view text);

}  // namespace tirnel::transcript
