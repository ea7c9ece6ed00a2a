/*
 * Recognises a dictated text that is, as a whole, one of a fixed list of editing phrases. The text
 * is reduced to a matching key, a leading name is taken off, and what remains must equal a listed
 * phrase exactly, so a phrase within a longer sentence is not taken for a command.
 */
#include "transcript/edit_command.h"

#include <algorithm>
#include <string>

#include "text/characters.h"
#include "text/utf8.h"
#include "transcript/words.h"

namespace tirnel::transcript {
namespace {

struct Phrase {
  std::string_view words;
  EditCommand command;
};

// Entries must be written as matching_key leaves them, with single blanks and none at the ends.
// Several phrases may share a command, but a phrase outside the length limits in
// match_edit_command would never be found.
constexpr Phrase kPhrases[] = {
    {"erase that", EditCommand::DeleteThat},
    {"delete that", EditCommand::DeleteThat},
    {"delete this", EditCommand::DeleteThat},
    {"remove that", EditCommand::DeleteThat},
    {"scratch that", EditCommand::DeleteThat},
    {"select that", EditCommand::SelectThat},
    {"select this", EditCommand::SelectThat},
    {"new line", EditCommand::NewLine},
    {"next line", EditCommand::NewLine},
    {"line break", EditCommand::NewLine},
    {"new paragraph", EditCommand::NewParagraph},
    {"next paragraph", EditCommand::NewParagraph},
    {"undo", EditCommand::Undo},
    {"undo that", EditCommand::Undo},
    {"redo", EditCommand::Redo},
    {"redo that", EditCommand::Redo},
    {"select all", EditCommand::SelectAll},
    {"select everything", EditCommand::SelectAll},
    {"delete last word", EditCommand::DeleteLastWord},
    {"delete the last word", EditCommand::DeleteLastWord},
    {"go to end", EditCommand::GoToEnd},
    {"go to the end", EditCommand::GoToEnd},
    {"jump to the end", EditCommand::GoToEnd},
    {"go to start", EditCommand::GoToStart},
    {"go to the top", EditCommand::GoToStart},
    {"go to the start", EditCommand::GoToStart},
    {"go to the beginning", EditCommand::GoToStart},
    {"copy that", EditCommand::CopyThat},
    {"copy this", EditCommand::CopyThat},
};

// The blank is part of the prefix, so a longer word that merely begins with the name is left
// alone.
constexpr std::string_view kNamePrefix = "tirnel ";

}  // namespace

std::optional<EditCommand> match_edit_command(std::string_view text) {
  const std::string key = text::matching_key(text, normalize_words);
  std::string_view key_view = key;
  if (key_view.starts_with(kNamePrefix)) key_view.remove_prefix(kNamePrefix.size());
  const std::size_t length = text::count_characters(key_view);
  // Measured after the name is removed. The limits fit the list exactly: "undo" and "redo" have 4
  // characters and "delete the last word" has 20, so a longer phrase needs a higher limit.
  if (length < 4 || length > 20) return std::nullopt;
  const auto* found = std::ranges::find(kPhrases, key_view, &Phrase::words);
  if (found == std::end(kPhrases)) return std::nullopt;
  return found->command;
}

}  // namespace tirnel::transcript
