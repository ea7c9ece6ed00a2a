#pragma once
// The small texts every voice action shares: the display form of a spoken name and the
// spoken requests to press a submit button. Links are percent-encoded with text::url_encode.

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tirnel::actions {

// Trimmed, with the first character in its full upper-case form: "spotify library" gives
// "Spotify library", "ßtraße" gives "SStraße".
std::string capitalize_first(std::string_view text);

// The button that a spoken "send it", "post this", "reply" and the like asks to press.
std::optional<std::string> match_submit(std::string_view said);

// What was said, trimmed and without the ".", "!" and "?" at its end ("Hi!?" gives "Hi").
std::string_view without_end_marks(std::string_view said);

// Whether `text` begins with `phrase` followed by one blank.
bool begins_with_phrase(std::string_view text, std::string_view phrase);

template <std::size_t N>
bool is_one_of(std::string_view word, const std::array<std::string_view, N>& list) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

}  // namespace tirnel::actions
