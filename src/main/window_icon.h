#pragma once
// The default window icon: the product mark of logo.svg drawn at 32 x 32 when the program
// is built, in 8-bit RGBA, rows top to bottom, transparent around the rounded square.

#include <array>
#include <cstdint>

namespace tirnel::main {

inline constexpr int window_icon_side = 32;

extern const std::array<std::uint8_t, window_icon_side * window_icon_side * 4> window_icon_rgba;

}  // namespace tirnel::main
