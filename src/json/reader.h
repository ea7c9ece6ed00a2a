#pragma once
// Strict reading of JSON into records and values, from a parsed value or from text.
//
// From text: exactly one JSON value, with only blanks, tabs, line feeds and carriage
// returns around it ("trailing characters" otherwise), nesting at most 127 deep, and every
// failure message followed by " at line {} column {}".

#include <optional>
#include <string_view>
#include <vector>

#include "json/codecs.h"
#include "json/fast_text.h"
#include "json/node.h"
#include "json/record.h"
#include "runtime/error.h"

namespace tirnel::json {

// The failure message of a read, or nothing when `read` succeeded.
template <class F>
runtime::Result<std::invoke_result_t<F>> catch_read_failure(F&& read) {
  try {
    return read();
  } catch (ReadFailure& failure) {
    return runtime::fail(std::move(failure.message));
  }
}

template <class T, class C = Codec<T>>
runtime::Result<T> from_value(const Value& value) {
  return catch_read_failure([&] { return C::read(Node(value)); });
}

namespace detail {

// Reads the record by the fast parser and calls `use(T&)` while the parsed document
// lives (a record of string views may point into it); false, without calling, when the
// parser refuses the text or the record fails. `padded`: fast_padding readable bytes follow
// the text.
template <class T, class C = Codec<T>, class Use>
bool use_text_fast(std::string_view text, bool padded, Use&& use) {
  const auto doc = FastDoc::parse(text, padded);
  if (!doc) return false;
  std::optional<T> record;
  try {
    record.emplace(C::read(Node(doc->root())));
  } catch (ReadFailure&) {
    return false;
  }
  use(*record);
  return true;
}

// The record by the fast parser, or none when it refuses the text or the record fails.
template <class T, class C = Codec<T>>
std::optional<T> read_text_fast(std::string_view text, bool padded = false) {
  std::optional<T> read;
  use_text_fast<T, C>(text, padded, [&](T& record) { read.emplace(std::move(record)); });
  return read;
}

// Reads the record by the strict reader and calls `use(T&)` while the parsed text
// lives; the failure, without calling, when the text or the record fails.
template <class T, class C = Codec<T>, class Use>
runtime::Status use_text_strict(std::string_view text, Use&& use) {
  auto doc = parse_text(text);
  if (!doc) return runtime::fail(doc.error());
  auto read = catch_read_failure([&] { return C::read(Node(doc->root, *doc)); });
  if (!read) return runtime::fail(read.take_error());
  const std::size_t rest = skip_blanks(text, doc->root.end);
  if (rest < text.size()) return runtime::fail("trailing characters" + doc->suffix_after(rest));
  use(*read);
  return {};
}

// The record by the strict reader, which says where any failure stands.
template <class T, class C = Codec<T>>
runtime::Result<T> read_text_strict(std::string_view text) {
  std::optional<T> read;
  auto status = use_text_strict<T, C>(text, [&](T& record) { read.emplace(std::move(record)); });
  if (!status) return runtime::fail(status.take_error());
  return std::move(*read);
}

}  // namespace detail

// Both readers take the same texts to the same records; the fast one goes first and the
// strict one words the failures.
template <class T, class C = Codec<T>>
runtime::Result<T> from_text(std::string_view text) {
  if (auto read = detail::read_text_fast<T, C>(text)) return std::move(*read);
  return detail::read_text_strict<T, C>(text);
}

// The elements of the JSON array in `text` that read as T, for a list of records where one
// damaged record must not take the others with it: an element that fails as a T, or is no
// valid JSON, is passed over (see array_element_texts).
template <class T, class C = Codec<T>>
std::vector<T> readable_elements(std::string_view text) {
  std::vector<T> read;
  for (std::string_view element : detail::array_element_texts(text)) {
    if (auto record = from_text<T, C>(element)) read.push_back(std::move(*record));
  }
  return read;
}

// One JSON value from text, by the same rules.
inline runtime::Result<Value> parse(std::string_view text) { return from_text<Value>(text); }

// The same as a tree that tells where each value stands in the text and keeps an
// object's members in document order, for a change made to the text itself.
inline runtime::Result<detail::TextDoc> parse_located(std::string_view text) {
  auto doc = detail::parse_text(text);
  if (!doc) return doc;
  const std::size_t rest = detail::skip_blanks(text, doc->root.end);
  if (rest < text.size()) return runtime::fail("trailing characters" + doc->suffix_after(rest));
  return doc;
}

}  // namespace tirnel::json
