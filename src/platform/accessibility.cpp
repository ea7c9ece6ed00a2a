#include "platform/accessibility.h"

#include <algorithm>

namespace tirnel::platform {

Condition Condition::of_type(std::uint32_t type) {
  Condition c;
  c.kind = Kind::control_type;
  c.control_type = type;
  return c;
}

Condition Condition::of_aria_role(std::string role) {
  Condition c;
  c.kind = Kind::aria_role;
  c.aria_role = std::move(role);
  return c;
}

Condition Condition::offering(Pattern pattern) {
  Condition c;
  c.kind = Kind::has_pattern;
  c.pattern = pattern;
  return c;
}

Condition Condition::focusable() {
  Condition c;
  c.kind = Kind::keyboard_focusable;
  return c;
}

Condition Condition::any_of(std::vector<Condition> parts) {
  Condition c;
  c.kind = Kind::any_of;
  c.parts = std::move(parts);
  return c;
}

Condition Condition::all_of(std::vector<Condition> parts) {
  Condition c;
  c.kind = Kind::all_of;
  c.parts = std::move(parts);
  return c;
}

bool Condition::matches(AccessibleElement& element) const {
  switch (kind) {
    case Kind::control_type:
      return element.control_type() == control_type;
    case Kind::aria_role:
      return element.aria_role() == aria_role;
    case Kind::has_pattern:
      return element.has_pattern(pattern) == true;
    case Kind::keyboard_focusable:
      return element.is_keyboard_focusable() == true;
    case Kind::any_of:
      return std::any_of(parts.begin(), parts.end(), [&](const Condition& c) { return c.matches(element); });
    case Kind::all_of:
      return std::all_of(parts.begin(), parts.end(), [&](const Condition& c) { return c.matches(element); });
  }
  return false;
}

}  // namespace tirnel::platform
