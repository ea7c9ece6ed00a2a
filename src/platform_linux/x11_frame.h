#pragma once
// What the window manager of an X11 desktop frames: the dark variant of a window's frame,
// and a window's shape. Apart from the rest, since the X11 headers define names (Status,
// None) the shell uses.

#include <gdk/gdk.h>

namespace tirnel::platform_linux {

// Nothing happens on other windowing systems.
void ask_for_dark_frame(GdkWindow* window);

// What comes into view of a realized window (a shape grown) keeps what the screen showed
// there until the program draws it, instead of being filled with a background colour.
// Nothing happens on other windowing systems.
void show_no_background(GdkWindow* window);

// Cuts a realized top-level window to `shape` (logical pixels; null: its whole rectangle),
// straight on the X window: shaped through GDK, the window's webview painted nothing.
// Other windowing systems get GDK's shaping.
void shape_window(GdkWindow* window, const cairo_region_t* shape);

}  // namespace tirnel::platform_linux
