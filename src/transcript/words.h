#pragma once
// Word-level helpers shared by the transcript rules.

#include <string>
#include <string_view>

namespace tirnel::transcript {

// The ASCII letters of `word`, in order; every other character goes.
std::string keep_letters(std::string_view word);

// The character map of spoken edit commands: letters, numbers and "'" stay (A-Z lowered),
// anything else becomes a blank.
char32_t normalize_words(char32_t c);

}  // namespace tirnel::transcript
