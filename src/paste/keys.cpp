#include "paste/keys.h"

#include <chrono>

#include "hotkey/chord_machine.h"
#include "paste/pasteable_text.h"
#include "platform/key_codes.h"
#include "runtime/clock.h"
#include "text/utf8.h"

namespace tirnel::paste {
namespace {

constexpr auto modifier_patience = std::chrono::milliseconds(1200);
constexpr auto modifier_poll = std::chrono::milliseconds(15);

}  // namespace

KeySequence taps(std::uint16_t vk, std::size_t times) {
  KeySequence keys;
  keys.reserve(2 * times);
  for (std::size_t i = 0; i < times; ++i) {
    keys.push_back(key_down(vk));
    keys.push_back(key_up(vk));
  }
  return keys;
}

KeySequence ctrl(std::uint16_t vk) { return hold_modifier(platform::vk::control, taps(vk)); }

KeySequence hold_modifier(std::uint16_t modifier, KeySequence keys) {
  keys.insert(keys.begin(), key_down(modifier));
  keys.push_back(key_up(modifier));
  return keys;
}

void wait_for_modifiers(const std::function<bool()>& cut_short) {
  auto& clock = runtime::clock();
  const auto start = clock.steady_now();
  while (hotkey::modifier_held.load() && clock.steady_now() - start < modifier_patience && !(cut_short && cut_short())) {
    clock.sleep_for(modifier_poll);
  }
}

runtime::Status send_keys(const KeySequence& keys) { return platform::key_injection().send_keys(keys); }

runtime::Status type_text(std::string_view text) {
  KeySequence keys;
  for (char16_t unit : text::to_utf16(pasteable_text(text))) {
    const auto code = static_cast<std::uint16_t>(unit);
    keys.push_back({platform::KeyInput::Kind::unicode, code, false});
    keys.push_back({platform::KeyInput::Kind::unicode, code, true});
  }
  return send_keys(keys);
}

runtime::Status press_chord_when_released(const std::vector<std::uint32_t>& keys) {
  wait_for_modifiers();
  KeySequence chord;
  for (std::uint32_t vk : keys) chord.push_back(key_down(static_cast<std::uint16_t>(vk)));
  for (auto vk = keys.rbegin(); vk != keys.rend(); ++vk) chord.push_back(key_up(static_cast<std::uint16_t>(*vk)));
  return send_keys(chord);
}

}  // namespace tirnel::paste
