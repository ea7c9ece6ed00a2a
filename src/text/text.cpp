/*
 * Trims UTF-8 text by moving a byte offset inwards from either end, one decoded code point at a
 * time. The results are views into the caller's text, so nothing is copied and the text must
 * outlive them.
 */
#include "text/text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace tirnel::text {

std::string_view trim_start(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t offset = 0;
  while (offset < length) {
    std::int32_t next = offset;
    UChar32 c;
    U8_NEXT(bytes, next, length, c);
    // An ill-formed byte counts as content and stops the trim. `offset` moves only after the test,
    // so the first character kept is not cut off.
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    offset = next;
  }
  return text.substr(static_cast<std::size_t>(offset));
}

std::string_view trim_end(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  std::int32_t end = static_cast<std::int32_t>(text.size());
  while (end > 0) {
    std::int32_t previous = end;
    UChar32 c;
    U8_PREV(bytes, 0, previous, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = previous;
  }
  return text.substr(0, static_cast<std::size_t>(end));
}

// Text of white space alone is already empty after the first trim, and trim_end returns it
// unchanged.
std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

}  // namespace tirnel::text
