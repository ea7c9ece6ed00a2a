#pragma once
// Asks the window manager of an X11 desktop for the dark variant of a window's frame.
// Apart from the rest, since the X11 headers define names (Status, None) the shell uses.

#include <gdk/gdk.h>

namespace tirnel::platform_linux {

// Nothing happens on other windowing systems.
void ask_for_dark_frame(GdkWindow* window);

}  // namespace tirnel::platform_linux
