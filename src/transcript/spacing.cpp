#include "transcript/spacing.h"

#include <string_view>

#include "text/characters.h"

namespace tirnel::transcript {
namespace {

// Scripts written without blanks between words.
bool written_without_spaces(char32_t c) {
  return (c >= 0x0E00 && c <= 0x0E7F)     // Thai
         || (c >= 0x3000 && c <= 0x30FF)  // CJK symbols, Hiragana, Katakana
         || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF)  // CJK ideographs
         || (c >= 0xFF00 && c <= 0xFFEF);                                  // half- and full-width forms
}

bool opens(char32_t c) { return text::is_alphanumeric(c) || c == U'(' || c == U'“' || c == U'‘'; }

constexpr std::u32string_view kClosers = U".,!?;:)]}%”’";

}  // namespace

bool needs_space(char32_t prev, std::string_view next) {
  if (next.empty()) return false;
  const char32_t first = text::character_at(next, 0).value;
  if (text::is_white_space(prev) || text::is_white_space(first)) return false;
  if (written_without_spaces(prev) || written_without_spaces(first)) return false;
  if (text::is_alphanumeric(prev)) return opens(first);
  return kClosers.find(prev) != std::u32string_view::npos && opens(first);
}

}  // namespace tirnel::transcript
