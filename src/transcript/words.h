#pragma once
// Word-level helpers shared by the transcript rules.

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace tirnel::transcript {

// The ASCII letters of `word`, in order; every other character goes.
std::string keep_letters(std::string_view word);

// The character map of spoken edit commands: letters, numbers and "'" stay (A-Z lowered),
// anything else becomes a blank.
char32_t normalize_words(char32_t c);

// Whether `word` is one of the words of `list`.
template <std::size_t N>
bool is_one_of(std::string_view word, const std::array<std::string_view, N>& list) {
  return std::ranges::find(list, word) != list.end();
}

}  // namespace tirnel::transcript
