#pragma once
// Characters of UTF-8 text by Unicode property, and the matching keys built from them.
// Positions are byte offsets that always fall on a character's first byte, so a cut at one
// never splits a sequence; an ill-formed byte reads as U+FFFD of length one.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tirnel::text {

struct Character {
  char32_t value = 0;
  std::size_t length = 0;  // bytes
};

// The character that starts at byte `at` (< text.size()).
Character character_at(std::string_view text, std::size_t at);
// The character that ends at byte `end` (> 0).
Character character_before(std::string_view text, std::size_t end);

void append_character(std::string& out, char32_t c);

// `text` without its first characters while `drop` picks them.
template <class Drop>
std::string_view drop_start_while(std::string_view text, Drop drop) {
  while (!text.empty()) {
    const Character first = character_at(text, 0);
    if (!drop(first.value)) break;
    text.remove_prefix(first.length);
  }
  return text;
}

// `text` without its last characters while `drop` picks them.
template <class Drop>
std::string_view drop_end_while(std::string_view text, Drop drop) {
  while (!text.empty()) {
    const Character last = character_before(text, text.size());
    if (!drop(last.value)) break;
    text.remove_suffix(last.length);
  }
  return text;
}

// Unicode's White_Space property.
bool is_white_space(char32_t c);
// Unicode's Alphabetic property.
bool is_letter(char32_t c);
// A Unicode letter (Alphabetic) or number (general category N), ASCII letters and digits included.
bool is_alphanumeric(char32_t c);
// Unicode's Uppercase property.
bool is_upper(char32_t c);
inline bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_ascii_alphanumeric(char32_t c) { return is_ascii_letter(c) || (c >= '0' && c <= '9'); }
inline char32_t ascii_lower(char32_t c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// Only A-Z lowered, so byte offsets agree with `text`.
std::string ascii_lower(std::string_view text);
// Full Unicode lower-casing (root locale); lengths may change.
std::string to_lower(std::string_view text);

// Non-overlapping occurrences of a non-empty `needle`, from left to right.
std::size_t count_occurrences(std::string_view text, std::string_view needle);
// Every non-overlapping occurrence of a non-empty `from` that `accept(text, at)` takes, from
// left to right, replaced by `to`; after one it refuses, the search goes on one character on.
template <class Accept>
std::string replace_where(std::string_view text, std::string_view from, std::string_view to, Accept accept);

// Every non-overlapping occurrence of a non-empty `from`, from left to right, replaced.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

// The pieces of `text` between runs of white space, none empty.
std::vector<std::string_view> split_white_space(std::string_view text);

// A character map that matching keys are built with.
using CharacterMap = char32_t (*)(char32_t);

// Every character of `text` through `map`, then the words between white space joined with
// single blanks.
std::string matching_key(std::string_view text, CharacterMap map);

template <class Accept>
std::string replace_where(std::string_view text, std::string_view from, std::string_view to, Accept accept) {
  if (from.empty()) return std::string(text);
  std::string out;
  std::size_t done = 0;
  std::size_t at = text.find(from);
  while (at != std::string_view::npos) {
    if (!accept(text, at)) {
      at = text.find(from, at + character_at(text, at).length);
      continue;
    }
    out.append(text.substr(done, at - done));
    out.append(to);
    done = at + from.size();
    at = text.find(from, done);
  }
  out.append(text.substr(done));
  return out;
}

}  // namespace tirnel::text
