#pragma once
// Pictures of a program's windows as the X server holds them, for desktop tests: the colours a
// window shows (a page is drawn when more than one shows), and keeping the picture for a look.
// Header only: just the desktop tests, which link GDK, include it.

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include <gdk/gdk.h>
#include <gdk/gdkx.h>

#include "support/status_notifier_watcher.h"

namespace tirnel::testing {

// Distinct colours of the window's picture, saved as `png`: of its top half unless `whole`
// (the pill may cover part of the main window's bottom).
inline std::set<std::uint32_t> colours_on_screen(const std::string& id, const std::filesystem::path& png,
                                                 bool whole = false) {
  GdkDisplay* display = gdk_display_get_default();
  GdkWindow* window = gdk_x11_window_foreign_new_for_display(display, std::stoul(id, nullptr, 16));
  if (window == nullptr) return {};
  const int height = gdk_window_get_height(window);
  GdkPixbuf* picture =
      gdk_pixbuf_get_from_window(window, 0, 0, gdk_window_get_width(window), whole ? height : height / 2);
  g_object_unref(window);
  if (picture == nullptr) return {};
  std::set<std::uint32_t> colours;
  const int stride = gdk_pixbuf_get_rowstride(picture);
  const int channels = gdk_pixbuf_get_n_channels(picture);
  const guchar* pixels = gdk_pixbuf_get_pixels(picture);
  for (int y = 0; y < gdk_pixbuf_get_height(picture); ++y) {
    for (int x = 0; x < gdk_pixbuf_get_width(picture); ++x) {
      const guchar* p = pixels + y * stride + x * channels;
      colours.insert(std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2]);
    }
  }
  gdk_pixbuf_save(picture, png.c_str(), "png", nullptr, nullptr);
  g_object_unref(picture);
  return colours;
}

// Whether the window comes to show its page within `patience`, its picture saved as `png`. A
// page's accessibility tree is complete before the page is first painted: a window whose
// elements are all there can still be blank for a moment.
inline bool drawn_on_screen(const std::string& id, const std::filesystem::path& png, bool whole,
                            std::chrono::milliseconds patience) {
  return pump_until([&] { return colours_on_screen(id, png, whole).size() > 1; }, patience);
}

// Copies the picture to the folder in TIRNEL_SCREENSHOTS, when it is set.
inline void keep_screenshot(const std::filesystem::path& png) {
  if (const char* keep = std::getenv("TIRNEL_SCREENSHOTS")) {
    std::filesystem::create_directories(keep);
    std::filesystem::copy_file(png, std::filesystem::path(keep) / png.filename(),
                               std::filesystem::copy_options::overwrite_existing);
  }
}

}  // namespace tirnel::testing
