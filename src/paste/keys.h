#pragma once
// Key sequences sent as if typed: each sequence goes to the system in one batch, after the
// user has let go of the modifier keys the chord machine counts as held.

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "platform/key_injection.h"

namespace tirnel::paste {

using KeySequence = std::vector<platform::KeyInput>;

inline platform::KeyInput key_down(std::uint16_t vk) { return {platform::KeyInput::Kind::virtual_key, vk, false}; }
inline platform::KeyInput key_up(std::uint16_t vk) { return {platform::KeyInput::Kind::virtual_key, vk, true}; }

// Down and up of `vk`, `times` times.
KeySequence taps(std::uint16_t vk, std::size_t times = 1);
// Ctrl+V and the like: Ctrl down, the key down and up, Ctrl up.
KeySequence ctrl(std::uint16_t vk);
// `keys` with the modifier's down in front and its up at the end.
KeySequence hold_modifier(std::uint16_t modifier, KeySequence keys);

// Waits at most 1.2 seconds, in 15 ms steps, until no modifier is held, or until `cut_short`
// holds; goes on regardless.
void wait_for_modifiers(const std::function<bool()>& cut_short = {});

// Fails, pressing nothing, when a key can't be pressed on the keyboard as it is laid out.
runtime::Status send_keys(const KeySequence& keys);
// Each UTF-16 code unit of `text`, made pasteable, as a Unicode key down and up, in one batch.
runtime::Status type_text(std::string_view text);
// Waits for the modifiers, then presses the keys as one chord: every key down in the given
// order, then every key up in the reverse order.
runtime::Status press_chord_when_released(const std::vector<std::uint32_t>& keys);

}  // namespace tirnel::paste
