#pragma once
// What a shaped window shows on a desktop without a compositor, sampled from the screen on a
// thread with an X connection of its own while the program under test changes it: for each
// sample, how many pixels its bounding shape lets show and how many of those are black where
// the screen beneath the window was not (sampling starts while the window shows nothing). A
// sample counts only when the shape is the same before and after its picture was taken.
// Header only: just the desktop tests, which link X11 and its shape extension, include it.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

namespace tirnel::testing {

class ShapedWindowFrames {
 public:
  struct Frame {
    std::chrono::steady_clock::time_point at;
    int shown = 0;  // pixels inside the bounding shape
    int black = 0;  // of those, black on screen, where what lies beneath is not
  };

  // Darker than anything the pill draws over its black ground: its bar alone is (16, 15, 19).
  static constexpr int black_level = 4;

  explicit ShapedWindowFrames(const std::string& window)
      : window_(std::stoul(window, nullptr, 16)), sampler_([this] { sample(); }) {}
  ~ShapedWindowFrames() { stop(); }
  ShapedWindowFrames(const ShapedWindowFrames&) = delete;
  ShapedWindowFrames& operator=(const ShapedWindowFrames&) = delete;

  // Ends the sampling; the frames in the order seen.
  const std::vector<Frame>& stop() {
    running_ = false;
    if (sampler_.joinable()) sampler_.join();
    return frames_;
  }

 private:
  void sample() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return;
    const Window root = DefaultRootWindow(display);
    while (running_) {
      if (std::optional<Frame> seen = frame(display, root)) frames_.push_back(*seen);
      std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    XCloseDisplay(display);
  }

  // The window's bounding shape, as rectangles.
  std::vector<XRectangle> shape(Display* display) const {
    int count = 0, ordering = 0;
    XRectangle* parts = XShapeGetRectangles(display, window_, ShapeBounding, &count, &ordering);
    std::vector<XRectangle> rectangles(parts, parts + std::max(count, 0));
    if (parts != nullptr) XFree(parts);
    return rectangles;
  }

  static bool is_black(unsigned long pixel) {
    return (pixel >> 16 & 0xff) <= black_level && (pixel >> 8 & 0xff) <= black_level && (pixel & 0xff) <= black_level;
  }

  // The first sample is taken while the window shows nothing: what lies beneath it, read again
  // from each sample while the window still shows nothing, since the screen there holds what
  // the window showed a moment ago (the last dictation's bar) until the windows beneath have
  // painted it. A sample counts when the shape read before and after the picture is the
  // same: the server is not grabbed, since a grab would stall the other threads of the test
  // (Xlib holds a lock of its own while a connection opens).
  std::optional<Frame> frame(Display* display, Window root) {
    Frame seen{std::chrono::steady_clock::now()};
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window_, &attributes) == 0 || attributes.map_state != IsViewable) return seen;
    int left = 0, top = 0;
    Window child = 0;
    XTranslateCoordinates(display, window_, root, 0, 0, &left, &top, &child);
    const int width = std::min(attributes.width, DisplayWidth(display, DefaultScreen(display)) - left);
    const int height = std::min(attributes.height, DisplayHeight(display, DefaultScreen(display)) - top);
    if (width <= 0 || height <= 0) return seen;
    const std::vector<XRectangle> before = shape(display);
    XImage* picture = XGetImage(display, root, left, top, width, height, AllPlanes, ZPixmap);
    if (picture == nullptr) return seen;
    const std::vector<XRectangle> after = shape(display);
    const auto same = [](const XRectangle& a, const XRectangle& b) {
      return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
    };
    if (!std::equal(before.begin(), before.end(), after.begin(), after.end(), same)) {
      XDestroyImage(picture);
      return std::nullopt;
    }
    if (beneath_.empty() || after.empty()) {
      beneath_.clear();
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) beneath_.push_back(XGetPixel(picture, x, y));
      }
    }
    for (const XRectangle& part : after) {
      for (int y = std::max(0, int(part.y)); y < std::min(height, part.y + part.height); ++y) {
        for (int x = std::max(0, int(part.x)); x < std::min(width, part.x + part.width); ++x) {
          ++seen.shown;
          if (is_black(XGetPixel(picture, x, y)) && !is_black(beneath_[y * width + x])) ++seen.black;
        }
      }
    }
    XDestroyImage(picture);
    return seen;
  }

  std::vector<unsigned long> beneath_;
  const Window window_;
  std::atomic<bool> running_{true};
  std::vector<Frame> frames_;
  std::thread sampler_;
};

}  // namespace tirnel::testing
