#pragma once
// JSON text parsed into a tree that remembers where each value stands in the text,
// keeps an object's members in document order (repeated keys included) and
// refuses nesting deeper than the record reader allows.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/error.h"

namespace tirnel::json::detail {

enum class Kind : std::uint8_t { Null, Bool, Unsigned, Signed, Float, String, Array, Object };

struct TextNode {
  Kind kind = Kind::Null;
  bool boolean = false;
  std::uint64_t unsigned_value = 0;
  std::int64_t signed_value = 0;
  double float_value = 0.0;
  std::string text;
  std::vector<TextNode> items;      // array elements, or member values of an object
  std::vector<std::string> keys;    // member keys of an object, parallel to items
  std::vector<std::size_t> key_ends;  // offset just after each key's closing quote
  std::size_t start = 0;            // offset of the value's first byte
  std::size_t end = 0;              // offset just after its last byte
};

// Arrays and objects may nest this deep; one more level fails the text.
inline constexpr std::size_t max_depth = 127;

struct TextDoc {
  std::string_view text;
  TextNode root;

  // " at line {} column {}" for the place a reader stopped at, which is the byte after
  // `consumed` bytes (the last byte when the text ends there).
  std::string suffix_after(std::size_t consumed) const;
  // The same for the position of exactly `index` bytes read.
  std::string suffix_at(std::size_t index) const;
};

// Parses one JSON value at the start of `text` (blanks may stand before it); what follows
// the value is left for the caller. Syntax failures carry their position.
runtime::Result<TextDoc> parse_text(std::string_view text);

// Offset of the first byte at or after `offset` that is not a blank, tab, line feed or
// carriage return.
std::size_t skip_blanks(std::string_view text, std::size_t offset);

// The texts of the elements of the JSON array that `text` begins with, as they stand and
// still to be read: what lies between its top-level commas. A fault inside one element
// leaves the others their own texts, and a text cut short keeps the elements before the
// cut. None when the text does not begin with "[".
std::vector<std::string_view> array_element_texts(std::string_view text);

// The number of members of the JSON object that `text` is, counted without a tree: exact for
// valid JSON, and for any other text at least what a parse of it could find. None when the
// text does not begin with "{".
std::optional<std::size_t> member_count(std::string_view text);

// The number of values a tree of `text` holds, keys counted as values, found without building
// one: exact for valid JSON whose arrays and objects are not empty, more for any other text.
std::size_t value_count(std::string_view text);

// The text of the value of member `key` of the JSON object that `text` is, as it stands,
// found without a tree of the whole text: for a text already known to be valid JSON. The last
// of repeated keys; none when `text` is no object or has no such member.
std::optional<std::string_view> member_text(std::string_view text, std::string_view key);

}  // namespace tirnel::json::detail
