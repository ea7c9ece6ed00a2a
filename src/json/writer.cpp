#include "json/writer.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include <fmt/format.h>

#include "json/float_digits.h"
#include "text/utf8.h"

namespace tirnel::json {

namespace {

// A text in double quotes; bytes that are not UTF-8 become U+FFFD so that the output is
// always readable JSON.
void write_string(const std::string& text, std::string& out) {
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    switch (c) {
      case '"': out += "\\\""; ++i; continue;
      case '\\': out += "\\\\"; ++i; continue;
      case '\b': out += "\\b"; ++i; continue;
      case '\t': out += "\\t"; ++i; continue;
      case '\n': out += "\\n"; ++i; continue;
      case '\f': out += "\\f"; ++i; continue;
      case '\r': out += "\\r"; ++i; continue;
      default: break;
    }
    if (static_cast<unsigned char>(c) < 0x20) {
      out += fmt::format("\\u{:04x}", static_cast<unsigned char>(c));
      ++i;
      continue;
    }
    const std::size_t length = text::sequence_length(text, i);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    out.append(text, i, length);
    i += length;
  }
  out += '"';
}

template <class J>
void write_scalar(const J& value, std::string& out) {
  switch (value.type()) {
    case J::value_t::string: write_string(value.template get_ref<const std::string&>(), out); return;
    case J::value_t::boolean: out += value.template get<bool>() ? "true" : "false"; return;
    case J::value_t::number_unsigned: out += std::to_string(value.template get<std::uint64_t>()); return;
    case J::value_t::number_integer: out += std::to_string(value.template get<std::int64_t>()); return;
    case J::value_t::number_float: out += format_f64(value.template get<double>()); return;
    default: out += "null"; return;
  }
}

// Iterative, with the open arrays and objects on a stack of our own: a value nested
// deeper than the thread's stack allows is written like any other.
template <class J>
void write_value(const J& root, Layout layout, std::string& out) {
  const bool pretty = layout == Layout::Pretty;
  struct Open {
    const J* container;
    typename J::const_iterator next;
  };
  std::vector<Open> open;
  const auto new_line = [&] {
    if (!pretty) return;
    out += '\n';
    out.append(2 * open.size(), ' ');
  };
  // A scalar whole; an array or object up to its opening bracket, its elements to follow.
  const auto begin = [&](const J& value) {
    if (!value.is_object() && !value.is_array()) return write_scalar(value, out);
    if (value.empty()) {
      out += value.is_object() ? "{}" : "[]";
      return;
    }
    out += value.is_object() ? '{' : '[';
    open.push_back({&value, value.cbegin()});
  };

  begin(root);
  while (!open.empty()) {
    const J& container = *open.back().container;
    const auto element = open.back().next;
    if (element == container.cend()) {
      open.pop_back();
      new_line();
      out += container.is_object() ? '}' : ']';
      continue;
    }
    ++open.back().next;
    if (element != container.cbegin()) out += ',';
    new_line();
    if (container.is_object()) {
      write_string(element.key(), out);
      out += pretty ? ": " : ":";
    }
    begin(element.value());
  }
}

}  // namespace

std::string dump(const Value& value, Layout layout) {
  std::string out;
  write_value(value, layout, out);
  return out;
}

std::string dump(const OrderedValue& value, Layout layout) {
  std::string out;
  write_value(value, layout, out);
  return out;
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
