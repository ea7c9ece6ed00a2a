#pragma once
// Acting on the controls of the window in front: clicking or focusing an item of the last
// snapshot, found again by its control type, full name and occurrence, and clicking the
// control whose name best answers a spoken name. Patterns come first; a real mouse click at
// the control's centre is the fall-back.

#include <string>
#include <string_view>

#include "platform/accessibility.h"
#include "runtime/error.h"
#include "screen/snapshot.h"

namespace tirnel::screen {

runtime::Result<void> click_element(const ScreenItem& item);
runtime::Result<void> focus_field(const ScreenItem& item);
// The clicked control's name up to its first " (".
runtime::Result<std::string> click_by_name(std::string_view spoken);
runtime::Result<void> invoke_element(platform::AccessibleElement& element);
// Moves the cursor there, clicks the left button and puts the cursor back.
void click_at(int x, int y);

}  // namespace tirnel::screen
