/*
 * Turns text into percent-encoded form byte by byte, without decoding it first, so a multi-byte
 * character becomes one escape for each of its bytes.
 */
#include "text/url_encode.h"

namespace tirnel::text {
namespace {

// The ranges are spelled out, so the C locale has no say, and bytes from 0x80 up fall outside all
// of them.
bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

}  // namespace

std::string url_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(text.size());
  for (unsigned char c : text) {
    if (is_unreserved(c)) {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      // High half first, in capitals: a blank (0x20) becomes "%20" and "é" (C3 A9) becomes
      // "%C3%A9". The loop variable is unsigned, which keeps the index within 0 to 15.
      encoded += kHex[c >> 4];
      encoded += kHex[c & 0x0F];
    }
  }
  return encoded;
}

std::string encode_path_segment(std::string_view text) {
  if (text == "." || text == "..") {
    std::string encoded;
    for (std::size_t i = 0; i < text.size(); ++i) encoded += "%2E";
    return encoded;
  }
  return url_encode(text);
}

}  // namespace tirnel::text
