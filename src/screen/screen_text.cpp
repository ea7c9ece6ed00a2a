#include "screen/screen_text.h"

#include <algorithm>

#include <fmt/format.h>

#include "text/characters.h"

namespace tirnel::screen {
namespace {

bool is_dropped(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x200E && c <= 0x202E);
}

}  // namespace

std::string clean_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const auto c = text::character_at(text, at);
    if (!is_dropped(c.value)) out.append(text.substr(at, c.length));
    at += c.length;
  }
  return out;
}

std::string single_blanks(std::string_view text) {
  return text::matching_key(text, [](char32_t c) { return c; });
}

std::string tidy_text(std::string_view text) {
  // Tabs and line breaks part words before cleaning would remove them; the rarer control
  // separators (U+0085, U+2028) simply vanish.
  std::string spaced(text);
  std::replace_if(spaced.begin(), spaced.end(), [](char c) { return c >= '\t' && c <= '\r'; }, ' ');
  return single_blanks(clean_text(spaced));
}

std::string error_text(const platform::AccessibilityError& error) {
  if (error.message.empty()) return fmt::format("0x{:08X}", error.code);
  return fmt::format("{} (0x{:08X})", error.message, error.code);
}

}  // namespace tirnel::screen
