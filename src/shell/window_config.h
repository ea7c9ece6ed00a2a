#pragma once
// One window entry of the shell context: everything a window is created with.

#include <optional>
#include <string_view>

namespace tirnel::shell {

// Device-independent pixels; the host multiplies them by the monitor's scale factor.
struct LogicalSize {
  int width = 0;
  int height = 0;
  friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};

enum class FrameTheme { system, dark };

struct Colour {
  unsigned char red = 0, green = 0, blue = 0;
  friend bool operator==(const Colour&, const Colour&) = default;
};

struct WindowConfig {
  std::string_view label;  // the window's name for events and permissions
  std::string_view page;   // a key of the embedded assets, without its leading "/"
  std::string_view title;
  bool create_at_start = false;
  bool visible = true;
  bool focused = true;
  bool focusable = true;
  LogicalSize size;  // of the content area
  std::optional<LogicalSize> min_size;
  std::optional<LogicalSize> max_size;
  bool centered = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;  // native frame and title bar
  bool transparent = false;
  bool shadow = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  FrameTheme theme = FrameTheme::system;
  // The page's own ground, shown from the start until the page has painted, in place of
  // the toolkit's.
  std::optional<Colour> background;
  bool fullscreen = false;
  bool maximized = false;
  std::string_view browser_args;
  bool drag_drop = true;
  bool zoom_hotkeys = false;
  bool incognito = false;
  bool https_scheme = false;
  bool autofill = true;
  bool scripting = true;
};

}  // namespace tirnel::shell
