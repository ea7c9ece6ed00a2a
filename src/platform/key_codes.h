#pragma once
// Windows virtual-key codes, the key codes of the whole program and of stored chords: left
// and right Shift, Ctrl, Alt and Win folded into one code each, the mouse's middle and side
// buttons as 4 to 6.

#include <cstdint>

namespace tirnel::platform::vk {

inline constexpr std::uint32_t mouse_middle = 4;
inline constexpr std::uint32_t mouse_side_first = 5;
inline constexpr std::uint32_t mouse_side_second = 6;
inline constexpr std::uint32_t backspace = 8;
inline constexpr std::uint32_t enter = 13;
inline constexpr std::uint32_t shift = 16;
inline constexpr std::uint32_t control = 17;
inline constexpr std::uint32_t alt = 18;
inline constexpr std::uint32_t caps_lock = 20;
inline constexpr std::uint32_t escape = 27;
inline constexpr std::uint32_t space = 32;
inline constexpr std::uint32_t end = 35;
inline constexpr std::uint32_t home = 36;
inline constexpr std::uint32_t left = 37;
inline constexpr std::uint32_t insert = 45;
inline constexpr std::uint32_t a = 65;
inline constexpr std::uint32_t c = 67;
inline constexpr std::uint32_t v = 86;
inline constexpr std::uint32_t x = 88;
inline constexpr std::uint32_t y = 89;
inline constexpr std::uint32_t z = 90;
inline constexpr std::uint32_t win = 91;
inline constexpr std::uint32_t f1 = 112;
inline constexpr std::uint32_t f24 = 135;

inline constexpr bool is_modifier(std::uint32_t code) {
  return code == shift || code == control || code == alt || code == win;
}

}  // namespace tirnel::platform::vk
