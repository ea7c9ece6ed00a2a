/*
 * Walks UTF-8 text one code point at a time with ICU's macros and builds search, splitting and key
 * making on that walk. Callers step by the byte length that comes with each character, so
 * multi-byte sequences stay whole. Splitting returns views into its input, while the functions
 * that change text return new strings.
 */
#include "text/characters.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace tirnel::text {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

const std::uint8_t* bytes_of(std::string_view text) { return reinterpret_cast<const std::uint8_t*>(text.data()); }

}  // namespace

Character character_at(std::string_view text, std::size_t at) {
  auto offset = static_cast<std::int64_t>(at);
  UChar32 c;
  U8_NEXT(bytes_of(text), offset, static_cast<std::int64_t>(text.size()), c);
  // U8_NEXT gives a negative value for ill-formed bytes but still moves the offset on, so a loop
  // that steps by `length` comes to an end.
  return {c < 0 ? kReplacement : static_cast<char32_t>(c), static_cast<std::size_t>(offset) - at};
}

Character character_before(std::string_view text, std::size_t end) {
  auto offset = static_cast<std::int32_t>(end);
  UChar32 c;
  U8_PREV(bytes_of(text), 0, offset, c);
  return {c < 0 ? kReplacement : static_cast<char32_t>(c), end - static_cast<std::size_t>(offset)};
}

void append_character(std::string& out, char32_t c) {
  char buffer[U8_MAX_LENGTH];
  std::int32_t length = 0;
  UBool error = false;
  U8_APPEND(reinterpret_cast<std::uint8_t*>(buffer), length, U8_MAX_LENGTH, static_cast<UChar32>(c), error);
  // Surrogates and values past U+10FFFF have no UTF-8 form; U+FFFD is written in their place, so
  // the output stays well-formed.
  if (error) {
    out += "\xEF\xBF\xBD";
    return;
  }
  out.append(buffer, static_cast<std::size_t>(length));
}

bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

bool is_letter(char32_t c) { return u_isUAlphabetic(static_cast<UChar32>(c)); }

bool is_alphanumeric(char32_t c) { return is_letter(c) || (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_N_MASK) != 0; }

bool is_upper(char32_t c) { return u_isUUppercase(static_cast<UChar32>(c)); }

std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(ascii_lower(static_cast<char32_t>(static_cast<unsigned char>(c))));
  return lower;
}

std::string to_lower(std::string_view text) {
  // The root locale keeps the result the same whatever the user's language: "I" becomes "i" even
  // on a Turkish system.
  auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  std::string lower;
  unicode.toLower(icu::Locale::getRoot()).toUTF8String(lower);
  return lower;
}

std::size_t count_occurrences(std::string_view text, std::string_view needle) {
  std::size_t count = 0;
  // An empty needle is found at every position without moving the search on, so the loop below
  // would not end. With "aa" in "aaa" the second search starts at byte 2, and the count is 1.
  if (needle.empty()) return count;
  for (std::size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + needle.size())) {
    ++count;
  }
  return count;
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  return replace_where(text, from, to, [](std::string_view, std::size_t) { return true; });
}

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t start = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const Character c = character_at(text, at);
    if (is_white_space(c.value)) {
      // In a run of white space `start` already equals `at` from the second character on, so no
      // empty piece is stored.
      if (at > start) words.push_back(text.substr(start, at - start));
      start = at + c.length;
    }
    at += c.length;
  }
  if (at > start) words.push_back(text.substr(start, at - start));
  return words;
}

std::string matching_key(std::string_view text, CharacterMap map) {
  std::string mapped;
  mapped.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const Character c = character_at(text, at);
    // Mapping comes before splitting, so a character that `map` turns into white space separates
    // words too, and one at either end leaves no blank in the key.
    append_character(mapped, map(c.value));
    at += c.length;
  }
  std::string key;
  for (std::string_view word : split_white_space(mapped)) {
    if (!key.empty()) key += ' ';
    key += word;
  }
  return key;
}

}  // namespace tirnel::text
