#pragma once
// An accessibility tree in memory, as far as the focused element goes: the test describes
// that element (its process, bounds, text and selection), or that none can be found.

#include <mutex>
#include <optional>
#include <string>

#include "platform/accessibility.h"

namespace tirnel::platform {

class FakeAccessibility final : public Accessibility {
 public:
  struct Element {
    std::optional<std::uint32_t> process_id;
    std::optional<Rect> bounds;
    std::optional<std::string> text;  // UTF-8; none: the element offers no text
    std::optional<std::size_t> selection_start;
    bool text_unreadable = false;
  };

  std::unique_ptr<AccessibleElement> focused_element() override;
  void set_focused(std::optional<Element> element);

 private:
  std::mutex mutex_;
  std::optional<Element> focused_;
};

}  // namespace tirnel::platform
