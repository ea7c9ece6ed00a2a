#pragma once
// UTF-8 validity and repair.

#include <string>
#include <string_view>

namespace tirnel::text {

// Whether `bytes` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// The length of the well-formed UTF-8 sequence starting at `at`; 0 when the bytes there
// are not one.
std::size_t sequence_length(std::string_view bytes, std::size_t at);

// `bytes` with every ill-formed sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

// The number of Unicode characters (code points) of well-formed UTF-8 `text`.
std::size_t count_characters(std::string_view text);

// The first `count` characters of well-formed UTF-8 `text` (all of it when shorter).
std::string_view first_characters(std::string_view text, std::size_t count);

// The last `count` characters of well-formed UTF-8 `text` (all of it when shorter).
std::string_view last_characters(std::string_view text, std::size_t count);

// Well-formed UTF-8 `text` as UTF-16 code units.
std::u16string to_utf16(std::string_view text);

}  // namespace tirnel::text
