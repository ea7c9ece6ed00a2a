#pragma once
// The window manager's view on X11: the active window from _NET_ACTIVE_WINDOW, its title,
// class and process (the X-Resource extension, or _NET_WM_PID), the managed windows in
// stacking order from _NET_CLIENT_LIST_STACKING with their _NET_WM_STATE, activation and
// panels by their _NET_WM_WINDOW_TYPE (a dock), closing through the window manager's messages (_NET_ACTIVE_WINDOW, _NET_CLOSE_WINDOW),
// programs from /proc, the monitors from RandR with their share of _NET_WORKAREA and the
// Xft.dpi scale, and the pointer.

#include <mutex>
#include <optional>

#include "platform/window_manager.h"
#include "platform_linux/x11_errors.h"

// Xlib stays out of the headers: it defines names (Status, None) the rest of the program uses.
struct _XDisplay;

namespace tirnel::platform_linux {

class X11WindowManager final : public platform::WindowManager {
 public:
  X11WindowManager();
  ~X11WindowManager() override;

  std::optional<platform::WindowId> foreground_window() override;
  std::vector<platform::TopWindow> top_level_windows() override;
  bool is_minimized(platform::WindowId window) override;
  void restore(platform::WindowId window) override;
  bool post_close(platform::WindowId window) override;
  std::string window_title(platform::WindowId window) override;
  std::string window_class(platform::WindowId window) override;
  bool is_panel(platform::WindowId window) override;
  std::optional<std::uint32_t> window_process_id(platform::WindowId window) override;
  std::optional<platform::Rect> window_rect(platform::WindowId window) override;
  bool activate(platform::WindowId window) override;
  // By the X client that created each window (the server's resource-id base), else by the
  // clients' processes: a program with more than one connection is still one program.
  bool same_program(platform::WindowId first, platform::WindowId second) override;
  bool inside(platform::WindowId window, platform::WindowId top) override;
  std::optional<std::string> process_path(std::uint32_t process_id) override;
  std::vector<platform::MonitorInfo> monitors() override;
  std::optional<platform::Point> cursor_position() override;

 private:
  // What the program reads of a window: whether it is still there, mapped, minimised, its
  // title (_NET_WM_NAME, else WM_NAME in its own encoding) and its process (the X-Resource
  // extension, else _NET_WM_PID).
  struct WindowFacts {
    bool exists = false;
    bool viewable = false;
    bool minimized = false;
    std::string title;
    std::optional<std::uint32_t> process_id;
  };
  // Callers hold the lock. Every request goes out before the first answer is awaited: one
  // round trip for any number of windows.
  std::vector<WindowFacts> facts_of(const std::vector<unsigned long>& windows);
  bool send_to_window_manager(unsigned long window, const char* message, long first, long second);

  std::mutex mutex_;
  _XDisplay* display_ = nullptr;
  std::optional<X11ErrorRoute> vanished_windows_;
};

}  // namespace tirnel::platform_linux
