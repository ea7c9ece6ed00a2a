#pragma once
// A window's shapes as the X server holds them: the box around the rectangles of its bounding
// shape (what it shows) or of its input shape (where it takes the pointer), and how many there
// are (none: the window shows nothing, or lets every click through; an unshaped one has its
// own box).

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

#include <algorithm>

namespace tirnel::testing {

struct WindowShape {
  int rectangles = 0;
  int x = 0, y = 0, width = 0, height = 0;
};

// `kind` is ShapeBounding or ShapeInput.
inline WindowShape window_shape(Display* display, unsigned long window, int kind) {
  int count = 0, ordering = 0;
  XRectangle* rectangles = XShapeGetRectangles(display, window, kind, &count, &ordering);
  WindowShape shape{count};
  if (count > 0) {
    int left = rectangles[0].x, top = rectangles[0].y, right = left, bottom = top;
    for (int i = 0; i < count; ++i) {
      left = std::min<int>(left, rectangles[i].x);
      top = std::min<int>(top, rectangles[i].y);
      right = std::max<int>(right, rectangles[i].x + rectangles[i].width);
      bottom = std::max<int>(bottom, rectangles[i].y + rectangles[i].height);
    }
    shape = {count, left, top, right - left, bottom - top};
  }
  if (rectangles != nullptr) XFree(rectangles);
  return shape;
}

inline WindowShape bounding_shape(Display* display, unsigned long window) {
  return window_shape(display, window, ShapeBounding);
}

inline WindowShape input_shape(Display* display, unsigned long window) {
  return window_shape(display, window, ShapeInput);
}

}  // namespace tirnel::testing
