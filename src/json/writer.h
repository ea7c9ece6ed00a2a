#pragma once
// Writing JSON text. Values built in memory (Value) hold their objects sorted, so their
// members go out in byte order of their names; records are written through their codec
// into an OrderedValue and keep their declared member order.
//
// Pretty: two blanks of indentation per level, one member or element per line, ": "
// between a key and its value, empty arrays and objects as [] and {}, and no line break
// after the closing bracket. Compact: no blank or line break at all. Strings escape only
// the quote, the backslash and control characters; floats take the shortest form that
// reads back to the same double, always with a fraction or an exponent ("0.0", "1e16").

#include <cstddef>
#include <functional>
#include <string>

#include "json/codecs.h"
#include "json/node.h"
#include "json/record.h"

namespace tirnel::json {

enum class Layout { Compact, Pretty };

std::string dump(const Value& value, Layout layout = Layout::Compact);
std::string dump(const OrderedValue& value, Layout layout = Layout::Compact);

// An array whose elements are made one at a time while it is written, each freed once written:
// what a result of many small values is written from, as a tree of them takes several times
// their text. The value written holds it as an empty array, at `at`.
struct Elements {
  const Value* at = nullptr;
  std::size_t count = 0;
  std::function<void(std::size_t index, Value& element)> make;
};

// The same appended to `text`, and the bytes that adds: a reply is written once, into a text
// of its size.
void append(const Value& value, Layout layout, std::string& text, const Elements& elements = {});
std::size_t written_size(const Value& value, Layout layout, const Elements& elements = {});

// The same written as the inside of a JSON text (between its quotes), which reads back as the
// value's written form; without that form held as a text of its own on the way.
void append_inside_text(const Value& value, Layout layout, std::string& text, const Elements& elements = {});
std::size_t size_inside_text(const Value& value, Layout layout, const Elements& elements = {});

// A float as the writer writes it; non-finite values have no JSON form and become null.
std::string format_f64(double value);

// A record (or any value with a codec) in its written form.
template <class T, class C = Codec<T>>
OrderedValue to_ordered(const T& value) {
  return C::write(value);
}

// The same as a value built in memory (members sorted).
template <class T, class C = Codec<T>>
Value to_value(const T& value) {
  return Value(C::write(value));
}

template <class T, class C = Codec<T>>
std::string to_text(const T& value, Layout layout = Layout::Compact) {
  return dump(C::write(value), layout);
}

}  // namespace tirnel::json
