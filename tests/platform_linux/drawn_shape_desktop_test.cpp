// A view's painting as the shaped window reads it, from targets of every pixel format a
// window's surface may have (a 16-bit display's among them), with the widget away from the
// target's corner. Needs no display; here since it links the Linux platform.

#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "platform_linux/drawn_shape.h"

namespace tirnel::platform_linux {
namespace {

// The colour in a pixel of a 32-bit copy, as 0xRRGGBB.
std::uint32_t colour_at(cairo_surface_t* picture, int x, int y) {
  std::uint32_t pixel;
  std::memcpy(&pixel, cairo_image_surface_get_data(picture) + y * cairo_image_surface_get_stride(picture) + x * 4,
              sizeof pixel);
  return pixel & 0xffffff;
}

TEST(CopyPainting, ReadsTheWidgetsPaintingFromATargetOfEachFormat) {
  const struct {
    std::string name;
    cairo_format_t format;
    std::uint32_t bar;  // the pill's bar as the copy reads it back
  } cases[] = {
      {"16-bit", CAIRO_FORMAT_RGB16_565, 0x100c10},
      {"24-bit", CAIRO_FORMAT_RGB24, 0x100f13},
      {"32-bit", CAIRO_FORMAT_ARGB32, 0x100f13},
  };
  // The widget 300 x 80 at (20, 10) of its window; the target holds the window from (4, 2),
  // as a paint's buffer for part of a window does.
  const shell::DrawnArea bar{40, 20, 200, 48, 24};
  for (const auto& c : cases) {
    cairo_surface_t* target = cairo_image_surface_create(c.format, 340, 100);
    cairo_surface_set_device_offset(target, -4, -2);
    cairo_t* window = cairo_create(target);
    // What the page leaves clear: black where the target has no alpha channel.
    cairo_set_operator(window, CAIRO_OPERATOR_CLEAR);
    cairo_paint(window);
    cairo_set_operator(window, CAIRO_OPERATOR_OVER);
    cairo_translate(window, 20, 10);
    cairo_set_source_rgb(window, 16 / 255.0, 15 / 255.0, 19 / 255.0);
    cairo_rectangle(window, bar.x, bar.y, bar.width, bar.height);
    cairo_fill(window);

    cairo_surface_t* copy = copy_painting(window, 300, 80);
    EXPECT_EQ(cairo_image_surface_get_width(copy), 300) << c.name;
    EXPECT_TRUE(painted_across(copy, bar)) << c.name;
    EXPECT_FALSE(painted_across(copy, {bar.x + 8, bar.y, bar.width, bar.height, bar.corner_radius})) << c.name;
    EXPECT_EQ(colour_at(copy, bar.x, bar.y), c.bar) << c.name;
    EXPECT_EQ(colour_at(copy, bar.x - 1, bar.y), 0u) << c.name;
    EXPECT_EQ(colour_at(copy, bar.x + bar.width - 1, bar.y + bar.height - 1), c.bar) << c.name;
    EXPECT_EQ(colour_at(copy, bar.x + bar.width, bar.y + bar.height), 0u) << c.name;
    cairo_surface_destroy(copy);
    cairo_destroy(window);
    cairo_surface_destroy(target);
  }
}

}  // namespace
}  // namespace tirnel::platform_linux
