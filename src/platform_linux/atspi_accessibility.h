#pragma once
// The accessibility tree of the desktop through AT-SPI. A window's element is found through
// its process and title as the window manager reports them; roles and states become
// control types and states, and the action, text, editable text, value, selection and
// component interfaces stand in for the patterns. Every call goes over the accessibility
// bus, so one element reads its role, states and interfaces once and keeps them.

#include <functional>

#include "platform/accessibility.h"

namespace tirnel::platform_linux {

class AtspiAccessibility final : public platform::Accessibility {
 public:
  bool available() override;
  std::unique_ptr<platform::AccessibleElement> window_element(platform::WindowId window) override;
  std::unique_ptr<platform::AccessibleElement> focused_element() override;
};

// For the thread that runs the GTK loop. Runs `work` while no read is inside libatspi, then
// hooks the accessibility bus and the reads' connections back where the reads need them.
// The accessibility bridge, which shares the bus with the reads, moves those hooks to a
// context of its own and back for each key that reaches this program's own windows, and
// freed them under a read that was inside libdbus. False, with `work` not run, while a read
// is inside: the loop must not wait for a read, which may be waiting for the loop.
bool run_apart_from_reads(const std::function<void()>& work);

}  // namespace tirnel::platform_linux
