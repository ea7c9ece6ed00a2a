/*
 * Sets what the window manager and the X server show of a GDK window: its frame's variant, its
 * background and its outline. Each function checks for a null window and for the windowing system
 * first, since the X11 macros hold only for X11 windows.
 */
#include "platform_linux/x11_frame.h"

#include <vector>

#include <gdk/gdkx.h>
#include <X11/extensions/shape.h>

namespace tirnel::platform_linux {

void ask_for_dark_frame(GdkWindow* window) {
  static char dark[] = "dark";
  if (window != nullptr && GDK_IS_X11_WINDOW(window)) gdk_x11_window_set_theme_variant(window, dark);
}

void show_no_background(GdkWindow* window) {
  if (window == nullptr || !GDK_IS_X11_WINDOW(window)) return;
  XSetWindowBackgroundPixmap(GDK_WINDOW_XDISPLAY(window), GDK_WINDOW_XID(window), None);
}

void shape_window(GdkWindow* window, const cairo_region_t* shape) {
  if (window == nullptr) return;
  if (!GDK_IS_X11_WINDOW(window)) {
    gdk_window_shape_combine_region(window, shape, 0, 0);
    return;
  }
  Display* display = GDK_WINDOW_XDISPLAY(window);
  const Window id = GDK_WINDOW_XID(window);
  if (shape == nullptr) {
    XShapeCombineMask(display, id, ShapeBounding, 0, 0, None, ShapeSet);
    return;
  }
  // GDK's regions are in logical pixels, X shapes in device pixels: at scale 2 a 30x40 part at
  // (10, 20) becomes 60x80 at (20, 40). An empty region gives no rectangles and so an empty shape,
  // unlike null.
  const int scale = gdk_window_get_scale_factor(window);
  std::vector<XRectangle> rectangles;
  for (int i = 0; i < cairo_region_num_rectangles(shape); ++i) {
    cairo_rectangle_int_t part;
    cairo_region_get_rectangle(shape, i, &part);
    rectangles.push_back({static_cast<short>(part.x * scale), static_cast<short>(part.y * scale),
                          static_cast<unsigned short>(part.width * scale),
                          static_cast<unsigned short>(part.height * scale)});
  }
  // A cairo region lists its rectangles in bands, top to bottom and left to right.
  XShapeCombineRectangles(display, id, ShapeBounding, 0, 0, rectangles.data(), static_cast<int>(rectangles.size()),
                          ShapeSet, YXBanded);
}

}  // namespace tirnel::platform_linux
