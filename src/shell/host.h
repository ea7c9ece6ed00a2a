#pragma once
// What the shell needs of the desktop: native windows with a webview each, the tray, the
// event loop, opening links and files, and dialogs. The desktop host draws real windows; the
// HeadlessHost keeps them in memory, where there is no display and in tests.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "runtime/error.h"
#include "shell/context.h"
#include "shell/window_config.h"

namespace tirnel::shell {

using runtime::Result;
using runtime::Status;

struct PhysicalPosition {
  int x = 0;
  int y = 0;
  friend bool operator==(const PhysicalPosition&, const PhysicalPosition&) = default;
};

struct PhysicalSize {
  int width = 0;
  int height = 0;
  friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};

// A monitor's work area (the desktop minus panels and taskbars) in physical pixels.
struct Monitor {
  PhysicalPosition work_position;
  PhysicalSize work_size;
  double scale = 1.0;
};

// What a page draws, in the window's logical pixels: one rectangle with rounded corners.
struct DrawnArea {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  int corner_radius = 0;
  friend bool operator==(const DrawnArea&, const DrawnArea&) = default;
};

// One native window with its webview, created from a window entry.
class HostWindow {
 public:
  virtual ~HostWindow() = default;

  virtual std::string_view label() const = 0;
  virtual Status show() = 0;
  virtual Status unminimize() = 0;
  virtual Status set_focus() = 0;
  // The monitor the window is on; nothing when the system names none.
  virtual Result<std::optional<Monitor>> current_monitor() = 0;
  virtual Result<PhysicalPosition> outer_position() = 0;
  virtual Result<PhysicalSize> outer_size() = 0;
  virtual Result<PhysicalSize> inner_size() = 0;
  virtual Status set_position(PhysicalPosition position) = 0;
  // True: mouse input passes through to the windows beneath.
  virtual Status set_ignore_cursor_events(bool ignore) = 0;
  // What the page of a transparent window draws now (nothing: none). Where the desktop cannot
  // show transparency, the window takes that shape, so that no other part of it covers
  // the windows beneath.
  virtual Status set_drawn_area(std::optional<DrawnArea> area) = 0;
  // Never takes the keyboard focus, no taskbar button, not in the task switcher.
  virtual Status make_tool_window() = 0;
  // Sends a named event with its payload to the page, its members in the payload's order.
  virtual Status emit(std::string_view event, const nlohmann::ordered_json& payload) = 0;
};

struct TrayMenuItem {
  std::string id;
  std::string text;
  bool enabled = true;
};

struct TrayEvent {
  enum class Kind { click, double_click, enter, move, leave };
  enum class Button { left, right, middle };
  enum class ButtonState { up, down };
  Kind kind = Kind::click;
  Button button = Button::left;
  ButtonState state = ButtonState::up;
};

struct TrayConfig {
  std::string id;
  Icon icon;
  std::string tooltip;
  std::vector<TrayMenuItem> menu;
  std::function<void(std::string_view item_id)> on_menu;
  std::function<void(const TrayEvent&)> on_icon;
};

struct MessageDialog {
  std::string title;
  std::string text;
};

struct FileDialog {
  std::string title;
  std::vector<std::string> extensions;  // without the dot; empty for any file
  std::string suggested_name;          // for saving
  std::string filter_name;             // what the list of extensions is called
};

// A command call from a page.
struct Invocation {
  std::string window;   // label of the calling window
  std::string origin;   // origin of the calling page
  std::string command;
  // The arguments; a caller other than a page may send raw bytes instead, as a binary value.
  nlohmann::json args = nlohmann::json::object();
  // Answers the call once: resolves it with a value, or rejects it with a value. Ordered, so
  // that a record keeps its declared member order; a built value passed in stays sorted.
  std::function<void(bool resolved, nlohmann::ordered_json value)> reply;
};

// An answer to a request of a page for one of the application's own files.
struct AssetResponse {
  int status = 200;
  std::string content_type;
  std::string body;
  std::optional<std::string> content_security_policy;
};

// What a host hands back to the shell: page calls and page requests.
class HostClient {
 public:
  virtual ~HostClient() = default;
  virtual void invoke(Invocation invocation) = 0;
  virtual AssetResponse serve(std::string_view path) = 0;
  // The user closed the window with that label; it is created anew when next shown.
  virtual void window_closed(std::string_view label) = 0;
  // Scripts the host runs in every page before the page's own.
  virtual std::vector<std::string_view> injected_scripts() const = 0;
  // The icon of every window, since no window entry names one of its own.
  virtual Icon window_icon() const = 0;
};

class Host {
 public:
  virtual ~Host() = default;

  // Called once before anything else.
  virtual void attach(HostClient& client) = 0;
  virtual Result<std::unique_ptr<HostWindow>> create_window(const WindowConfig& entry) = 0;
  virtual Status create_tray(TrayConfig tray) = 0;
  // Runs the event loop on the calling thread: `started` first, then posted jobs and native
  // events until exit(); answers the exit code.
  virtual int run(std::function<void()> started) = 0;
  // Runs a job on the event-loop thread; callable from any thread.
  virtual void post(std::function<void()> job) = 0;
  virtual void exit(int code) = 0;
  // Calls `quit` on the event-loop thread each time the process is asked to end (SIGTERM, as a
  // logout sends, or SIGINT), in place of the signal's default of ending it outright.
  virtual void on_quit_signal(std::function<void()> quit) = 0;
  // Opens a URL or a file with its default program.
  virtual Status open(std::string_view target) = 0;
  // Shows a file in its folder in the file manager, selected where the file manager can.
  virtual Status reveal(const std::string& file) = 0;
  virtual Status show_message(const MessageDialog& dialog) = 0;
  // The chosen path, or nothing when the user cancelled.
  virtual Result<std::optional<std::string>> pick_file(const FileDialog& dialog) = 0;
  virtual Result<std::optional<std::string>> pick_save_file(const FileDialog& dialog) = 0;
};

}  // namespace tirnel::shell
