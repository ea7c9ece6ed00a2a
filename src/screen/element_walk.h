#pragma once
// One walk of a window's usable controls, in document order: each becomes a ScreenElement
// with its role word, tidied name, value, focus, rough place and the facts that find the
// same control again (control type, full name and how many equal ones came before it).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/accessibility.h"

namespace tirnel::screen {

struct ScreenElement {
  std::unique_ptr<platform::AccessibleElement> element;
  std::string name;  // the first 120 characters of key_name
  std::string at;    // "left, top" ... "right, bottom"; empty without a usable rectangle
  std::string key_name;
  std::uint32_t control_type = 0;
  std::uint64_t nth = 0;
  std::optional<std::string> value;  // at most 300 characters; never a password's
  std::string role;
  std::uint64_t i = 0;
  platform::Rect rect;  // all zero when it cannot be read
  bool focused = false;
};

// The role word of a control type; "clickable" for types the walk does not name.
std::string role_of(std::uint32_t control_type);

// Never fails: a failed search gives no elements.
std::vector<ScreenElement> collect_elements(platform::AccessibleElement& root, const platform::Condition& condition,
                                            const platform::Rect& window_rect);

// "{horizontal}, {vertical}" of the rectangle's centre within the window's thirds; empty
// when the rectangle has no width or height.
std::string position_words(const platform::Rect& rect, const platform::Rect& window_rect);

}  // namespace tirnel::screen
