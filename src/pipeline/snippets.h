#pragma once
// Snippets: a whole dictation that says a trigger, or a trigger said inside a dictation,
// becomes the snippet's text.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/snippet.h"

namespace tirnel::pipeline {

// The character map of snippet triggers: letters and numbers stay (A-Z lowered), anything
// else becomes a blank.
char32_t normalize_for_match(char32_t c);

// "Sign-off, please!" and "sign off please" share the key "sign off please".
std::string snippet_match_key(std::string_view text);

// The first snippet whose trigger has the whole text's key; blank triggers never match.
std::optional<settings::Snippet> match_snippet(std::string_view text, const std::vector<settings::Snippet>& snippets);

// Each snippet in turn replaces the stand-alone occurrences of its trigger (ASCII case
// ignored) with its text. Triggers that are blank or not plain ASCII are left to
// match_snippet.
std::string expand_snippets(std::string_view text, const std::vector<settings::Snippet>& snippets);

}  // namespace tirnel::pipeline
