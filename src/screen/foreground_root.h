#pragma once
// The window in front opened for reading: its element, the condition that finds its usable
// controls, and its rectangle. Refuses when nothing is in front or the window is this
// program's own.

#include <memory>

#include "platform/accessibility.h"
#include "runtime/error.h"

namespace tirnel::screen {

struct ForegroundRoot {
  platform::WindowId window = 0;
  std::unique_ptr<platform::AccessibleElement> root;
  platform::Condition condition;
  platform::Rect window_rect;  // all zero when it cannot be read
};

// "Couldn't read the screen.", "Nothing is in front." or "Tirnel itself is in front." when
// it cannot be opened.
runtime::Result<ForegroundRoot> foreground_root();

// Every element of a control type the walk knows, every element that can be invoked, and
// every focusable group that offers text.
platform::Condition element_condition();

}  // namespace tirnel::screen
