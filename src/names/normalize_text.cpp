#include "names/normalize_text.h"

#include <algorithm>

#include "names/normalize_name.h"
#include "text/characters.h"

namespace tirnel::names {

std::string normalize_text(std::string_view text) { return text::matching_key(text::to_lower(text), normalize_name); }

std::vector<std::string> words_except(std::string_view text, const std::array<std::string_view, 3>& left_out) {
  std::vector<std::string> kept;
  for (std::size_t start = 0;;) {
    const std::size_t blank = text.find(' ', start);
    const std::string_view piece = text.substr(start, blank == std::string_view::npos ? std::string_view::npos : blank - start);
    if (std::ranges::find(left_out, piece) == left_out.end()) kept.emplace_back(piece);
    if (blank == std::string_view::npos) break;
    start = blank + 1;
  }
  return kept;
}

}  // namespace tirnel::names
