/*
 * Checks, repairs, measures and converts UTF-8. Checking and converting decode each sequence with
 * ICU, and the check first jumps over runs of ASCII. Counting and cutting only look at lead bytes,
 * which is quicker but gives true character counts only for well-formed text, so text of unknown
 * origin goes through the check or the repair first.
 */
#include "text/utf8.h"

#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <cstring>

namespace tirnel::text {
namespace {

// Where the first non-ASCII byte at or after `from` is, eight bytes at a time.
std::size_t skip_ascii(std::string_view bytes, std::size_t from) {
  // The mask picks the top bit of all eight bytes, so one test rules out a non-ASCII byte in any
  // of them, whatever the byte order; memcpy allows an unaligned start. The byte loop afterwards
  // finds the exact place and handles a tail of under eight bytes.
  while (from + 8 <= bytes.size()) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + from, 8);
    if (word & 0x8080808080808080ULL) break;
    from += 8;
  }
  while (from < bytes.size() && static_cast<unsigned char>(bytes[from]) < 0x80) ++from;
  return from;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const auto length = static_cast<std::int64_t>(bytes.size());
  std::int64_t offset = 0;
  while (true) {
    offset = static_cast<std::int64_t>(skip_ascii(bytes, static_cast<std::size_t>(offset)));
    if (offset >= length) return true;
    UChar32 c;
    U8_NEXT(data, offset, length, c);
    if (c < 0) return false;
  }
}

std::size_t sequence_length(std::string_view bytes, std::size_t at) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  auto offset = static_cast<std::int64_t>(at);
  UChar32 c;
  // `at` must be below bytes.size(), since U8_NEXT reads the first byte without a check.
  U8_NEXT(data, offset, static_cast<std::int64_t>(bytes.size()), c);
  return c < 0 ? 0 : static_cast<std::size_t>(offset) - at;
}

std::string to_valid_utf8(std::string_view bytes) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const auto length = static_cast<std::int64_t>(bytes.size());
  std::string out;
  out.reserve(bytes.size());
  std::int64_t offset = 0;
  while (offset < length) {
    std::int64_t start = offset;
    UChar32 c;
    U8_NEXT(data, offset, length, c);
    if (c < 0) {
      // Each failed step of U8_NEXT gives one U+FFFD of three bytes, so the result can be longer
      // than the input.
      out += "\xEF\xBF\xBD";
    } else {
      out.append(bytes.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(offset - start)));
    }
  }
  return out;
}

std::size_t count_characters(std::string_view text) {
  std::size_t count = 0;
  for (char byte : text) {
    // Continuation bytes have the form 10xxxxxx; every other byte starts a character, so "é" (C3
    // A9) counts once.
    if ((static_cast<unsigned char>(byte) & 0xC0) != 0x80) ++count;
  }
  return count;
}

std::string_view first_characters(std::string_view text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      // The cut waits for the lead byte of the next character, so the last one kept is whole: two
      // characters of "aéb" end at byte 3, where "b" starts.
      if (seen == count) return text.substr(0, i);
      ++seen;
    }
  }
  return text;
}

std::string_view last_characters(std::string_view text, std::size_t count) {
  // `seen` is at least 1 when it is compared, so a count of 0 would never match and the whole text
  // would come back.
  if (count == 0) return {};
  std::size_t seen = 0;
  for (std::size_t i = text.size(); i > 0; --i) {
    if ((static_cast<unsigned char>(text[i - 1]) & 0xC0) != 0x80 && ++seen == count) return text.substr(i - 1);
  }
  return text;
}

std::u16string to_utf16(std::string_view text) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int64_t>(text.size());
  std::u16string units;
  units.reserve(text.size());
  for (std::int64_t offset = 0; offset < length;) {
    UChar32 c;
    U8_NEXT_OR_FFFD(data, offset, length, c);
    if (c > 0xFFFF) {
      // Code points above U+FFFF need a surrogate pair: U+1F600 becomes D83D DE00. Four bytes give
      // two units and shorter sequences one, so the reserved size is enough.
      units.push_back(static_cast<char16_t>(U16_LEAD(c)));
      units.push_back(static_cast<char16_t>(U16_TRAIL(c)));
    } else {
      units.push_back(static_cast<char16_t>(c));
    }
  }
  return units;
}

}  // namespace tirnel::text
