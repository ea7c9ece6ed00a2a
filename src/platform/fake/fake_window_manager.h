#pragma once
// A desktop in memory: windows with their title, class, process, rectangle, visibility,
// minimised state and whether they are panels, in a stacking order (a new window goes behind
// the others), the programs of processes, the monitors, the cursor and which window is in
// front. Activation brings a window
// to the front unless the test made the system refuse it; a posted close closes the window.

#include <map>
#include <mutex>

#include "platform/window_manager.h"

namespace tirnel::platform {

class FakeWindowManager final : public WindowManager {
 public:
  struct Window {
    std::string title;
    std::string class_name;
    std::optional<std::uint32_t> process_id;
    std::optional<Rect> rect;
    bool visible = true;
    bool minimized = false;
    bool panel = false;
  };

  std::optional<WindowId> foreground_window() override;
  std::vector<TopWindow> top_level_windows() override;
  bool is_minimized(WindowId window) override;
  void restore(WindowId window) override;
  bool post_close(WindowId window) override;
  std::string window_title(WindowId window) override;
  std::string window_class(WindowId window) override;
  bool is_panel(WindowId window) override;
  std::optional<std::uint32_t> window_process_id(WindowId window) override;
  std::optional<Rect> window_rect(WindowId window) override;
  bool activate(WindowId window) override;
  std::optional<std::string> process_path(std::uint32_t process_id) override;
  std::vector<MonitorInfo> monitors() override;
  std::optional<Point> cursor_position() override;

  void add_window(WindowId id, Window window);
  // The window's program destroyed it: it answers as gone (it is not counted as closed).
  void remove_window(WindowId id);
  void set_foreground(std::optional<WindowId> window);
  void set_process_path(std::uint32_t process_id, std::string path);
  void set_monitors(std::vector<MonitorInfo> monitors);
  void set_cursor(std::optional<Point> position);
  void refuse_activation(bool refuse);
  int activations() const;
  // Puts the window in front of the others in the stacking order (not the focus).
  void raise(WindowId window);
  // The windows a posted close closed, in order.
  std::vector<WindowId> closed() const;

 private:
  mutable std::mutex mutex_;
  std::map<WindowId, Window> windows_;
  std::vector<WindowId> stacking_;  // front first
  std::vector<WindowId> closed_;
  std::optional<WindowId> foreground_;
  std::map<std::uint32_t, std::string> paths_;
  std::vector<MonitorInfo> monitors_;
  std::optional<Point> cursor_;
  bool refuse_activation_ = false;
  int activations_ = 0;
};

}  // namespace tirnel::platform
