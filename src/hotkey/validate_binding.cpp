#include "hotkey/validate_binding.h"

#include <algorithm>

#include "platform/key_codes.h"

namespace tirnel::hotkey {
namespace {

namespace vk = platform::vk;

// Keys that cannot disturb normal typing, so a chord of them alone needs no modifier.
bool needs_no_modifier(std::uint32_t code) {
  return (code >= vk::f1 && code <= vk::f24) ||
         (code >= vk::mouse_middle && code <= vk::mouse_side_second);
}

std::vector<std::uint32_t> sorted(std::vector<std::uint32_t> keys) {
  std::sort(keys.begin(), keys.end());
  return keys;
}

}  // namespace

runtime::Status validate_binding(std::string_view action, const std::vector<std::uint32_t>& keys,
                                 const settings::Bindings& current) {
  if (keys.empty()) return runtime::fail("No keys pressed");
  if (keys.size() > 3) return runtime::fail("Use at most three keys");
  if (std::ranges::find(keys, vk::caps_lock) != keys.end()) {
    return runtime::fail("Caps Lock can't be used");
  }
  const bool lone_escape_cancels = action == "cancel" && keys == std::vector{vk::escape};
  if (std::ranges::none_of(keys, vk::is_modifier) && !std::ranges::all_of(keys, needs_no_modifier) &&
      !lone_escape_cancels) {
    return runtime::fail("Add a modifier (Ctrl, Alt, Shift or Win) so normal typing isn't affected");
  }
  const auto proposed = sorted(keys);
  for (const auto& field : settings::binding_fields) {
    if (field.name != action && sorted(current.*field.chord) == proposed) {
      return runtime::fail("That shortcut is already used for another action");
    }
  }
  return {};
}

}  // namespace tirnel::hotkey
