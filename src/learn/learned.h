#pragma once
// Words and writing habits learned from the user's corrections: stored in the settings and
// settings.json at once, announced to the main window, and shown on the pill with an Undo.

#include <string_view>
#include <vector>

#include "settings/rule.h"
#include "shell/app.h"

namespace tirnel::learn {

// Adds `word` to the vocabulary, or replaces the entry that differs from it only in case;
// an entry equal to it already changes nothing and shows nothing. Never call with the
// settings lock held.
void add_learned_words(shell::App& app, std::string_view word);

// Counts a sighting of each candidate not yet stored; the second sighting stores the rule
// in place of those it supersedes. The last rule stored by this call is shown.
void add_learned_habit(shell::App& app, const std::vector<settings::Rule>& candidates);

}  // namespace tirnel::learn
