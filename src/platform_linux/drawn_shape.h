#pragma once
// The area a page draws, as a window cut to it takes it: its rounded shape in whole pixels,
// what two areas share, and a view's painting: its copy, and whether it holds the drawing.

#include <cairo.h>

#include <optional>

#include "shell/host.h"

namespace tirnel::platform_linux {

// A rectangle with rounded corners as rows of whole pixels. The caller destroys it.
cairo_region_t* rounded_region(const shell::DrawnArea& area);

// What both areas cover; nothing when either is nothing or they do not meet.
std::optional<shell::DrawnArea> overlap(const std::optional<shell::DrawnArea>& a,
                                        const std::optional<shell::DrawnArea>& b);

// What was just painted through `cairo` over a widget of `width` x `height`, as an image
// of its own in widget pixels. The caller destroys it.
cairo_surface_t* copy_painting(cairo_t* cairo, int width, int height);

// Whether `picture` holds a drawing, neither clear nor black, all across `area`: along its
// middle row to within 2 pixels of its ends, and at the middle of its top and bottom rows. A
// window paints its clear parts clear, which is black where it has no alpha channel.
bool painted_across(cairo_surface_t* picture, const shell::DrawnArea& area);

}  // namespace tirnel::platform_linux
