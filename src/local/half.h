#pragma once
// IEEE binary16 values, as bit patterns: the precision published Whisper checkpoints were
// trained and shipped in, and in which the networks hold the weights a decoder step reads.

#include <bit>
#include <cstdint>
#include <optional>

namespace tirnel::local {

// Exact: every half-precision value, subnormals and infinities included, is a float.
inline float half_to_float(std::uint16_t half) {
  const std::uint32_t sign = std::uint32_t(half & 0x8000) << 16;
  const std::uint32_t exponent = (half >> 10) & 0x1f;
  const std::uint32_t mantissa = half & 0x3ff;
  if (exponent == 0) {
    // Zero or subnormal: the value is mantissa × 2^-24.
    const float magnitude = float(mantissa) * 0x1p-24f;
    return sign ? -magnitude : magnitude;
  }
  const std::uint32_t bits =
      exponent == 0x1f ? sign | 0x7f800000u | (mantissa << 13) : sign | ((exponent + 112) << 23) | (mantissa << 13);
  return std::bit_cast<float>(bits);
}

// The half-precision value equal to `value`, or none when there is none (too large, too small,
// too many significant bits, or not a number).
inline std::optional<std::uint16_t> exact_half(float value) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  const std::uint16_t sign = std::uint16_t((bits >> 16) & 0x8000);
  const std::uint32_t exponent = (bits >> 23) & 0xff;
  const std::uint32_t mantissa = bits & 0x7fffff;
  if (exponent == 0xff) return mantissa == 0 ? std::optional<std::uint16_t>(sign | 0x7c00) : std::nullopt;
  if (exponent == 0) return mantissa == 0 ? std::optional<std::uint16_t>(sign) : std::nullopt;
  const int power = int(exponent) - 127;
  if (power > 15 || power < -24) return std::nullopt;
  if (power >= -14) {
    if (mantissa & 0x1fff) return std::nullopt;
    return std::uint16_t(sign | ((power + 15) << 10) | (mantissa >> 13));
  }
  // A subnormal half: (1.mantissa × 2^power) / 2^-24 must be a whole number.
  const std::uint32_t significand = 0x800000 | mantissa;
  const int shift = 13 + (-14 - power);
  if (significand & ((1u << shift) - 1)) return std::nullopt;
  return std::uint16_t(sign | (significand >> shift));
}

}  // namespace tirnel::local
