#pragma once
// The accessibility tree of the desktop through AT-SPI. A window's element is found through
// its process and title as the window manager reports them; roles and states become
// control types and states, and the action, text, editable text, value, selection and
// component interfaces stand in for the patterns. Every call goes over the accessibility
// bus, so one element reads its role, states and interfaces once and keeps them.

#include "platform/accessibility.h"

namespace tirnel::platform {

class AtspiAccessibility final : public Accessibility {
 public:
  bool available() override;
  std::unique_ptr<AccessibleElement> window_element(WindowId window) override;
  std::unique_ptr<AccessibleElement> focused_element() override;
};

}  // namespace tirnel::platform
