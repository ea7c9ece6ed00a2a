#include "platform_linux/drawn_shape.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace tirnel::platform_linux {

// A rectangle with rounded corners as rows of whole pixels: each corner row is inset by
// where the corner's circle crosses the middle of that row.
cairo_region_t* rounded_region(const shell::DrawnArea& area) {
  const int radius = std::clamp(area.corner_radius, 0, std::min(area.width, area.height) / 2);
  cairo_region_t* region = cairo_region_create();
  const cairo_rectangle_int_t middle{area.x, area.y + radius, area.width, area.height - 2 * radius};
  cairo_region_union_rectangle(region, &middle);
  for (int row = 0; row < radius; ++row) {
    const double above_centre = radius - row - 0.5;
    const int inset = static_cast<int>(std::lround(radius - std::sqrt(radius * radius - above_centre * above_centre)));
    const cairo_rectangle_int_t top{area.x + inset, area.y + row, area.width - 2 * inset, 1};
    const cairo_rectangle_int_t bottom{area.x + inset, area.y + area.height - 1 - row, area.width - 2 * inset, 1};
    cairo_region_union_rectangle(region, &top);
    cairo_region_union_rectangle(region, &bottom);
  }
  return region;
}

// What both areas cover, nothing when they do not meet: the pill's boxes share their height
// and their centre, so the narrower one with the rounder corners.
std::optional<shell::DrawnArea> overlap(const std::optional<shell::DrawnArea>& a,
                                        const std::optional<shell::DrawnArea>& b) {
  if (!a || !b) return std::nullopt;
  const int left = std::max(a->x, b->x);
  const int top = std::max(a->y, b->y);
  const int right = std::min(a->x + a->width, b->x + b->width);
  const int bottom = std::min(a->y + a->height, b->y + b->height);
  if (right <= left || bottom <= top) return std::nullopt;
  return shell::DrawnArea{left, top, right - left, bottom - top, std::max(a->corner_radius, b->corner_radius)};
}

// The painting is read through the target's image, whatever its pixel format (a window of a
// 16-bit display gives 16-bit pixels), and converted by cairo into 32-bit pixels of its own.
cairo_surface_t* copy_painting(cairo_t* cairo, int width, int height) {
  cairo_surface_t* target = cairo_get_target(cairo);
  cairo_surface_flush(target);
  cairo_surface_t* painted = cairo_surface_map_to_image(target, nullptr);
  const bool alpha = (cairo_surface_get_content(painted) & CAIRO_CONTENT_ALPHA) != 0;
  cairo_surface_t* copy = cairo_image_surface_create(alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, width, height);
  if (cairo_surface_status(painted) == CAIRO_STATUS_SUCCESS) {
    // The widget's corner in the target's pixels, and so in the image's, less the image's own offset.
    double target_x = 0, target_y = 0, image_x = 0, image_y = 0;
    cairo_surface_get_device_offset(target, &target_x, &target_y);
    cairo_surface_get_device_offset(painted, &image_x, &image_y);
    double left = 0, top = 0;
    cairo_user_to_device(cairo, &left, &top);
    cairo_t* copying = cairo_create(copy);
    cairo_set_source_surface(copying, painted, std::lround(image_x - left - target_x),
                             std::lround(image_y - top - target_y));
    cairo_set_operator(copying, CAIRO_OPERATOR_SOURCE);
    cairo_paint(copying);
    cairo_destroy(copying);
    cairo_surface_flush(copy);
  }
  cairo_surface_unmap_image(target, painted);
  return copy;
}

bool painted_across(cairo_surface_t* picture, const shell::DrawnArea& area) {
  const int width = cairo_image_surface_get_width(picture);
  const int height = cairo_image_surface_get_height(picture);
  const int stride = cairo_image_surface_get_stride(picture);
  const bool alpha = cairo_image_surface_get_format(picture) == CAIRO_FORMAT_ARGB32;
  const unsigned char* pixels = cairo_image_surface_get_data(picture);
  const auto painted = [&](int x, int y) {
    if (pixels == nullptr || x < 0 || y < 0 || x >= width || y >= height) return false;
    std::uint32_t pixel;
    std::memcpy(&pixel, pixels + y * stride + x * 4, sizeof pixel);
    if (alpha) return (pixel >> 24) >= 192;
    return (pixel >> 16 & 0xff) > 8 || (pixel >> 8 & 0xff) > 8 || (pixel & 0xff) > 8;
  };
  const int middle = area.y + area.height / 2;
  for (int x = area.x + 2; x < area.x + area.width - 2; x += 4) {
    if (!painted(x, middle)) return false;
  }
  return painted(area.x + area.width - 3, middle) && painted(area.x + area.width / 2, area.y + 1) &&
         painted(area.x + area.width / 2, area.y + area.height - 2);
}

}  // namespace tirnel::platform_linux
