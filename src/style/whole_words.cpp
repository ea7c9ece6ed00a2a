#include "style/whole_words.h"

#include "text/characters.h"

namespace tirnel::style {
namespace {

bool joins_word(char32_t c) { return text::is_alphanumeric(c) || c == U'\''; }

bool is_whole_word(std::string_view text, std::size_t at, std::size_t length) {
  if (at > 0 && joins_word(text::character_before(text, at).value)) return false;
  const std::size_t end = at + length;
  return end >= text.size() || !joins_word(text::character_at(text, end).value);
}

}  // namespace

std::size_t count_whole_words(std::string_view text, std::string_view word) {
  std::size_t count = 0;
  (void)text::replace_where(text, word, {}, [&](std::string_view in, std::size_t at) {
    if (!is_whole_word(in, at, word.size())) return false;
    ++count;
    return true;
  });
  return count;
}

std::string replace_whole_words(std::string_view text, std::string_view from, std::string_view to) {
  return text::replace_where(text, from, to,
                             [&](std::string_view in, std::size_t at) { return is_whole_word(in, at, from.size()); });
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n' && text[i] != '\r') continue;
    lines.push_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  lines.push_back(text.substr(start));
  return lines;
}

}  // namespace tirnel::style
