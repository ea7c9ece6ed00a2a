#pragma once
// The desktop's windows as the window manager knows them: the window in front with its title,
// class, process and program, the top-level windows in their stacking order, window rectangles,
// the monitors with their work areas and scale, and the mouse cursor. Every query answers nothing (or an empty text) when the system cannot.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/service_slot.h"

namespace tirnel::platform {

using WindowId = std::uint64_t;

struct Point {
  int x = 0;
  int y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

// Physical pixels; right and bottom are exclusive.
struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  bool contains(Point p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct MonitorInfo {
  Rect area;
  Rect work_area;  // the area minus panels and taskbars
  double scale = 1.0;
};

// One top-level window. A minimised window counts as visible, as on Windows.
struct TopWindow {
  WindowId id = 0;
  bool visible = false;
  std::string title;
  std::optional<std::uint32_t> process_id;
  bool minimized = false;
  friend bool operator==(const TopWindow&, const TopWindow&) = default;
};

class WindowManager {
 public:
  virtual ~WindowManager() = default;
  virtual std::optional<WindowId> foreground_window() = 0;
  // In stacking order, the front one first.
  virtual std::vector<TopWindow> top_level_windows() = 0;
  virtual bool is_minimized(WindowId window) = 0;
  // Shows a minimised window again.
  virtual void restore(WindowId window) = 0;
  // Asks the window to close, as its close button does, without waiting: a program that asks
  // to save its work keeps running. False when the request could not be sent.
  virtual bool post_close(WindowId window) = 0;
  virtual std::string window_title(WindowId window) = 0;
  virtual std::string window_class(WindowId window) = 0;
  // Whether the window is a panel of the desktop (a taskbar, a dock), which no one works in.
  virtual bool is_panel(WindowId window) = 0;
  virtual std::optional<std::uint32_t> window_process_id(WindowId window) = 0;
  virtual std::optional<Rect> window_rect(WindowId window) = 0;
  // Brings the window to the front and gives it the focus; false when the system refused.
  virtual bool activate(WindowId window) = 0;
  // Whether the two windows belong to one program (its hidden helper windows included), as
  // the system can tell even for windows that are gone; false when it cannot tell.
  virtual bool same_program(WindowId first, WindowId second) = 0;
  // Whether `window` is `top` or lies inside it: a program may draw a part of its window (a
  // terminal's text area) in a window of its own within. False when the system cannot tell.
  virtual bool inside(WindowId window, WindowId top) = 0;
  // The full path of the process's program file.
  virtual std::optional<std::string> process_path(std::uint32_t process_id) = 0;
  // In the system's enumeration order.
  virtual std::vector<MonitorInfo> monitors() = 0;
  virtual std::optional<Point> cursor_position() = 0;
};

WindowManager& window_manager();

class ScopedWindowManager : public ScopedService<WindowManager> {
 public:
  explicit ScopedWindowManager(WindowManager& replacement);
};

// The running process's id, to tell this program's own windows and elements from others.
std::uint32_t this_process_id();

}  // namespace tirnel::platform
