#pragma once
// The accessibility tree of other programs' windows: elements with their owning process,
// screen bounds and, where they hold text, the caret and the text around it. Offsets count
// Unicode characters.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/service_slot.h"
#include "platform/window_manager.h"

namespace tirnel::platform {

class AccessibleElement {
 public:
  virtual ~AccessibleElement() = default;
  virtual std::optional<std::uint32_t> process_id() = 0;
  virtual std::optional<Rect> bounding_rect() = 0;
  // Whether the element offers text at all.
  virtual bool has_text() = 0;
  // Where the first selection starts, or the caret when nothing is selected.
  virtual std::optional<std::size_t> selection_start() = 0;
  // The characters [start, end) of the element's text; none when they cannot be read.
  virtual std::optional<std::string> text_range(std::size_t start, std::size_t end) = 0;
};

class Accessibility {
 public:
  virtual ~Accessibility() = default;
  // The element that has the keyboard focus; none when it cannot be found in time.
  virtual std::unique_ptr<AccessibleElement> focused_element() = 0;
};

Accessibility& accessibility();

class ScopedAccessibility : public ScopedService<Accessibility> {
 public:
  explicit ScopedAccessibility(Accessibility& replacement);
};

}  // namespace tirnel::platform
