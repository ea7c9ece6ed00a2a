#include "json/writer.h"

#include <cmath>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <vector>

#include "json/float_digits.h"
#include "json/release.h"
#include "text/utf8.h"

namespace tirnel::json {

namespace {

// Where the writer puts its text: the end of a string, or only a count of its bytes.
struct ToText {
  std::string& text;
  void put(char c) { text += c; }
  void put(std::string_view piece) { text.append(piece); }
};
struct Counted {
  std::size_t bytes = 0;
  void put(char) { ++bytes; }
  void put(std::string_view piece) { bytes += piece.size(); }
};

// The escape of a byte that a JSON text cannot hold as it is; none for any other byte.
std::string_view escape_of(char c, char (&spare)[7]) {
  switch (c) {
    case '"': return "\\\"";
    case '\\': return "\\\\";
    case '\b': return "\\b";
    case '\t': return "\\t";
    case '\n': return "\\n";
    case '\f': return "\\f";
    case '\r': return "\\r";
    default: break;
  }
  if (static_cast<unsigned char>(c) >= 0x20) return {};
  constexpr char kHex[] = "0123456789abcdef";
  const auto byte = static_cast<unsigned char>(c);
  spare[0] = '\\', spare[1] = 'u', spare[2] = '0', spare[3] = '0', spare[4] = kHex[byte >> 4], spare[5] = kHex[byte & 15];
  return {spare, 6};
}

// The text another writer writes, put as the inside of a JSON text (between its quotes).
template <class Out>
struct InsideText {
  Out& out;
  void put(char c) {
    char spare[7];
    const std::string_view escape = escape_of(c, spare);
    if (escape.empty()) {
      out.put(c);
    } else {
      out.put(escape);
    }
  }
  void put(std::string_view piece) {
    for (const char c : piece) put(c);
  }
};

// A text in double quotes; bytes that are not UTF-8 become U+FFFD so that the output is
// always readable JSON.
template <class Out>
void write_string(const std::string& text, Out& out) {
  out.put('"');
  for (std::size_t i = 0; i < text.size();) {
    char spare[7];
    const std::string_view escape = escape_of(text[i], spare);
    if (!escape.empty()) {
      out.put(escape);
      ++i;
      continue;
    }
    const std::size_t length = text::sequence_length(text, i);
    if (length == 0) {
      out.put("\xEF\xBF\xBD");
      ++i;
      continue;
    }
    out.put(std::string_view(text).substr(i, length));
    i += length;
  }
  out.put('"');
}

template <class J, class Out>
void write_scalar(const J& value, Out& out) {
  switch (value.type()) {
    case J::value_t::string: write_string(value.template get_ref<const std::string&>(), out); return;
    case J::value_t::boolean: out.put(value.template get<bool>() ? "true" : "false"); return;
    case J::value_t::number_unsigned: out.put(std::to_string(value.template get<std::uint64_t>())); return;
    case J::value_t::number_integer: out.put(std::to_string(value.template get<std::int64_t>())); return;
    case J::value_t::number_float: out.put(format_f64(value.template get<double>())); return;
    default: out.put("null"); return;
  }
}

// Iterative, with the open arrays and objects on a stack of our own: a value nested
// deeper than the thread's stack allows is written like any other.
// `depth`: the levels the value stands in, for its indentation.
template <class J, class Out>
void write_value(const J& root, Layout layout, Out& out, const Elements* elements = nullptr, std::size_t depth = 0) {
  const bool pretty = layout == Layout::Pretty;
  struct Open {
    const J* container;
    typename J::const_iterator next;
  };
  std::vector<Open> open;
  const auto new_line_at = [&](std::size_t level) {
    if (!pretty) return;
    out.put('\n');
    for (std::size_t blanks = 2 * level; blanks > 0; --blanks) out.put(' ');
  };
  const auto new_line = [&] { new_line_at(depth + open.size()); };
  // Made, written and freed one at a time, one level below the array.
  const auto write_elements = [&] {
    out.put('[');
    Value element;
    for (std::size_t index = 0; index < elements->count; ++index) {
      if (index) out.put(',');
      new_line_at(depth + open.size() + 1);
      elements->make(index, element);
      write_value(element, layout, out, nullptr, depth + open.size() + 1);
      release(element);
    }
    new_line();
    out.put(']');
  };
  // A scalar whole; an array or object up to its opening bracket, its elements to follow.
  const auto begin = [&](const J& value) {
    if constexpr (std::is_same_v<J, Value>) {
      if (elements && elements->count > 0 && &value == elements->at) return write_elements();
    }
    if (!value.is_object() && !value.is_array()) return write_scalar(value, out);
    if (value.empty()) {
      out.put(value.is_object() ? "{}" : "[]");
      return;
    }
    out.put(value.is_object() ? '{' : '[');
    open.push_back({&value, value.cbegin()});
  };

  begin(root);
  while (!open.empty()) {
    const J& container = *open.back().container;
    const auto element = open.back().next;
    if (element == container.cend()) {
      open.pop_back();
      new_line();
      out.put(container.is_object() ? '}' : ']');
      continue;
    }
    ++open.back().next;
    if (element != container.cbegin()) out.put(',');
    new_line();
    if (container.is_object()) {
      write_string(element.key(), out);
      out.put(pretty ? ": " : ":");
    }
    begin(element.value());
  }
}

template <class J>
std::string dump_value(const J& value, Layout layout) {
  std::string text;
  ToText out{text};
  write_value(value, layout, out);
  return text;
}

}  // namespace

std::string dump(const Value& value, Layout layout) { return dump_value(value, layout); }

std::string dump(const OrderedValue& value, Layout layout) { return dump_value(value, layout); }

void append_inside_text(const Value& value, Layout layout, std::string& text, const Elements& elements) {
  ToText to_text{text};
  InsideText<ToText> out{to_text};
  write_value(value, layout, out, &elements);
}

std::size_t size_inside_text(const Value& value, Layout layout, const Elements& elements) {
  Counted counted;
  InsideText<Counted> out{counted};
  write_value(value, layout, out, &elements);
  return counted.bytes;
}

void append(const Value& value, Layout layout, std::string& text, const Elements& elements) {
  ToText out{text};
  write_value(value, layout, out, &elements);
}

std::size_t written_size(const Value& value, Layout layout, const Elements& elements) {
  Counted out;
  write_value(value, layout, out, &elements);
  return out.bytes;
}

std::string format_f64(double value) {
  if (!std::isfinite(value)) return "null";
  const detail::FloatDigits d = detail::float_digits(value);
  const auto length = static_cast<long>(d.digits.size());
  const long exponent = d.point - 1;
  std::string out = d.negative ? "-" : "";
  if (d.point >= length && d.point <= 16) {
    out += d.digits + std::string(static_cast<std::size_t>(d.point - length), '0') + ".0";
  } else if (d.point > 0 && d.point <= 16) {
    out += d.digits.substr(0, static_cast<std::size_t>(d.point)) + "." + d.digits.substr(static_cast<std::size_t>(d.point));
  } else if (d.point > -5 && d.point <= 0) {
    out += "0." + std::string(static_cast<std::size_t>(-d.point), '0') + d.digits;
  } else if (length == 1) {
    out += d.digits + "e" + std::to_string(exponent);
  } else {
    out += d.digits.substr(0, 1) + "." + d.digits.substr(1) + "e" + std::to_string(exponent);
  }
  return out;
}

}  // namespace tirnel::json
