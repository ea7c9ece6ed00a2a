#pragma once
// Words as writing habits see them: an occurrence counts when neither neighbour is a letter,
// a number or an apostrophe, so "okay" is not found in "okayish" or "okay's".

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tirnel::style {

std::size_t count_whole_words(std::string_view text, std::string_view word);

// Every whole-word occurrence of a non-empty `from` replaced by `to`, case-sensitive.
std::string replace_whole_words(std::string_view text, std::string_view from, std::string_view to);

// The lines of `text`, split at "\r\n", "\n" and "\r"; an empty text is one empty line.
std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace tirnel::style
