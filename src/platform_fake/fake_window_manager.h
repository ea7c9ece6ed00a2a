#pragma once
// A desktop in memory: windows with their title, class, process, rectangle, visibility,
// minimised state and whether they are panels, in a stacking order (a new window goes behind
// the others), the programs of processes, the monitors, the cursor and which window is in
// front. Activation brings a window
// to the front unless the test made the system refuse it; a posted close closes the window.

#include <map>
#include <mutex>

#include "platform/window_manager.h"

namespace tirnel::platform_fake {

class FakeWindowManager final : public platform::WindowManager {
 public:
  struct Window {
    std::string title;
    std::string class_name;
    std::optional<std::uint32_t> process_id;
    std::optional<platform::Rect> rect;
    bool visible = true;
    bool minimized = false;
    bool panel = false;
    // The window this one lies inside; none for a top-level window.
    std::optional<platform::WindowId> parent;
  };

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
  // Windows of one process are one program's.
  bool same_program(platform::WindowId first, platform::WindowId second) override;
  bool inside(platform::WindowId window, platform::WindowId top) override;
  std::optional<std::string> process_path(std::uint32_t process_id) override;
  std::vector<platform::MonitorInfo> monitors() override;
  std::optional<platform::Point> cursor_position() override;

  void add_window(platform::WindowId id, Window window);
  // The window's program destroyed it: it answers as gone (it is not counted as closed).
  void remove_window(platform::WindowId id);
  void set_foreground(std::optional<platform::WindowId> window);
  void set_process_path(std::uint32_t process_id, std::string path);
  void set_monitors(std::vector<platform::MonitorInfo> monitors);
  void set_cursor(std::optional<platform::Point> position);
  void refuse_activation(bool refuse);
  int activations() const;
  // Puts the window in front of the others in the stacking order (not the focus).
  void raise(platform::WindowId window);
  // The windows a posted close closed, in order.
  std::vector<platform::WindowId> closed() const;

 private:
  mutable std::mutex mutex_;
  std::map<platform::WindowId, Window> windows_;
  std::vector<platform::WindowId> stacking_;  // front first
  std::vector<platform::WindowId> closed_;
  std::optional<platform::WindowId> foreground_;
  std::map<std::uint32_t, std::string> paths_;
  std::vector<platform::MonitorInfo> monitors_;
  std::optional<platform::Point> cursor_;
  bool refuse_activation_ = false;
  int activations_ = 0;
};

}  // namespace tirnel::platform_fake
