/*
 * Converts bytes to base64url and back through a small bit buffer, and makes the sign-in's random
 * texts and PKCE challenge with that encoding. Encoding takes in 8 bits and gives out 6 at a time;
 * decoding does the reverse.
 */
#include "calendar/sign_in_codes.h"

#include <array>
#include <cstdint>
#include <vector>

#include <openssl/rand.h>
#include <openssl/sha.h>

namespace tirnel::calendar {
namespace {

// A character's position is its six-bit value, so the order matters to both directions.
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

int value_of(char c) {
  const std::size_t at = kAlphabet.find(c);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

}  // namespace

std::string base64url_encode(std::string_view bytes) {
  std::string text;
  text.reserve((bytes.size() * 4 + 2) / 3);
  std::uint32_t bits = 0;
  int held = 0;
  for (char c : bytes) {
    bits = (bits << 8) | static_cast<std::uint8_t>(c);
    held += 8;
    while (held >= 6) {
      held -= 6;
      text += kAlphabet[(bits >> held) & 0x3f];
    }
  }
  // Leftover bits are filled up with zeros on the right: the single byte 0xff gives "_" for six
  // ones, then 110000, which is 48 or "w".
  if (held > 0) text += kAlphabet[(bits << (6 - held)) & 0x3f];
  return text;
}

std::optional<std::string> base64url_decode(std::string_view text) {
  // One character left over carries fewer than 8 bits: no byte ends there.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string bytes;
  bytes.reserve(text.size() * 3 / 4);
  std::uint32_t bits = 0;
  int held = 0;
  for (char c : text) {
    const int value = value_of(c);
    if (value < 0) return std::nullopt;
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    held += 6;
    if (held >= 8) {
      held -= 8;
      bytes += static_cast<char>((bits >> held) & 0xff);
    }
  }
  // Bits still held are the encoder's filling: "_w" holds 12 bits, gives 0xff and drops 4.
  return bytes;
}

runtime::Result<std::string> random_bytes(std::size_t count) {
  std::vector<unsigned char> bytes(count);
  // A count of zero skips the generator and gives an empty text; RAND_bytes reports success with
  // 1.
  if (count > 0 && RAND_bytes(bytes.data(), static_cast<int>(count)) != 1) {
    return runtime::fail(std::string(kSignInNotStarted));
  }
  return base64url_encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string pkce_challenge(std::string_view verifier) {
  // The digest is taken over the verifier's text, not the bytes it encodes; its 32 bytes become 43
  // characters.
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest.data());
  return base64url_encode(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

}  // namespace tirnel::calendar
