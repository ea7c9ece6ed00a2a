/*
 * Converts between name and value pairs and the text form used in URL queries and form bodies.
 * Both directions work byte by byte, so UTF-8 needs no special care: é becomes %C3%A9 and decodes
 * to the same two bytes. Encoding writes each pair in the order given, while decoding fills a map
 * with one value for each name.
 */
#include "calendar/form_encoding.h"

namespace tirnel::calendar {
namespace {

bool kept_as_is(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
         c == '.' || c == '_';
}

void append_encoded(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // The bytes must be unsigned: 0xC3 in a signed char would be negative, and c >> 4 would then
  // index outside kHex.
  for (unsigned char c : text) {
    if (kept_as_is(c)) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string decode_component(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      // For %2F this gives 2 * 16 + 15 = 47, a slash. A percent sign without two hex digits after
      // it, as in %4, goes to the branch below and stays as written.
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

std::string form_encode(const FormFields& fields) {
  std::string out;
  for (const auto& [name, value] : fields) {
    if (!out.empty()) out += '&';
    append_encoded(out, name);
    out += '=';
    append_encoded(out, value);
  }
  return out;
}

std::map<std::string, std::string> form_decode(std::string_view query) {
  std::map<std::string, std::string> fields;
  while (!query.empty()) {
    const std::size_t end = query.find('&');
    const std::string_view pair = query.substr(0, end);
    query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
    if (pair.empty()) continue;
    // Splitting comes before decoding, so an encoded %26 or %3D stays inside its name or value.
    // Only the first equals sign splits: a=b=c gives a the value b=c.
    const std::size_t equals = pair.find('=');
    const std::string_view name = pair.substr(0, equals);
    const std::string_view value = equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1);
    // A repeated name keeps its last value, and a name without an equals sign gets an empty one.
    fields.insert_or_assign(decode_component(name), decode_component(value));
  }
  return fields;
}

}  // namespace tirnel::calendar
