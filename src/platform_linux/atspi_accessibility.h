#pragma once
// The accessibility tree of the desktop through AT-SPI. A window's element is found through
// its process and title as the window manager reports them; roles and states become
// control types and states, and the action, text, editable text, value, selection and
// component interfaces stand in for the patterns. Every call goes over the accessibility
// bus, so one element reads its role, states and interfaces once and keeps them.

#include "platform/accessibility.h"

namespace tirnel::platform_linux {

class AtspiAccessibility final : public platform::Accessibility {
 public:
  bool available() override;
  std::unique_ptr<platform::AccessibleElement> window_element(platform::WindowId window) override;
  std::unique_ptr<platform::AccessibleElement> focused_element() override;
};

}  // namespace tirnel::platform_linux
