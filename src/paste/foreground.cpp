#include "paste/foreground.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "platform/accessibility.h"
#include "platform/window_manager.h"
#include "style/app_identity.h"
#include "text/characters.h"
#include "text/utf8.h"

namespace tirnel::paste {
namespace {

// The title as a 512-unit buffer holds it.
constexpr std::size_t title_characters = 511;

char32_t last_character(std::string_view text) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
  auto offset = static_cast<std::int32_t>(text.size());
  UChar32 c;
  U8_PREV_OR_FFFD(data, 0, offset, c);
  return static_cast<char32_t>(c);
}

std::int32_t truncated(double value) {
  constexpr double low = std::numeric_limits<std::int32_t>::min();
  constexpr double high = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(std::clamp(std::trunc(value), low, high));
}

// The point the user works at: the centre of the window in front, or the cursor when a
// panel (or nothing readable) is in front.
std::optional<platform::Point> anchor_point(platform::WindowManager& windows) {
  if (auto front = windows.foreground_window(); front && !windows.is_panel(*front)) {
    if (auto rect = windows.window_rect(*front)) {
      return platform::Point{(rect->left + rect->right) / 2, (rect->top + rect->bottom) / 2};
    }
  }
  return windows.cursor_position();
}

}  // namespace

std::optional<std::string> process_exe_name(std::uint32_t process_id) {
  if (process_id == 0) return std::nullopt;
  auto path = platform::window_manager().process_path(process_id);
  if (!path) return std::nullopt;
  const auto slash = path->find_last_of("/\\");
  std::string name = slash == std::string::npos ? *path : path->substr(slash + 1);
  if (name.empty()) return std::nullopt;
  return text::to_valid_utf8(name);
}

namespace {

std::string window_title_of(std::optional<platform::WindowId> window) {
  if (!window) return {};
  const std::string title = text::to_valid_utf8(platform::window_manager().window_title(*window));
  return std::string(text::first_characters(title, title_characters));
}

std::optional<std::string> exe_name_of(std::optional<platform::WindowId> window) {
  if (!window) return std::nullopt;
  auto process = platform::window_manager().window_process_id(*window);
  return process ? process_exe_name(*process) : std::nullopt;
}

// Programs that run the program the user sees, whose name says nothing of it: a file name
// without its version ("python3.11") is one of these.
bool is_interpreter(std::string_view executable) {
  constexpr std::string_view interpreters[] = {"python", "perl", "ruby", "node", "nodejs", "gjs", "gjs-console",
                                               "java", "lua", "luajit", "tclsh", "wish", "mono"};
  std::string name = text::ascii_lower(executable);
  while (!name.empty() && ((name.back() >= '0' && name.back() <= '9') || name.back() == '.')) name.pop_back();
  return std::ranges::find(interpreters, name) != std::end(interpreters);
}

// The program's name, or the window's class where an interpreter runs the program (terminator
// under python3).
std::string program_name_of(std::optional<platform::WindowId> window, const std::string& window_class) {
  std::string name = exe_name_of(window).value_or("unknown");
  if (is_interpreter(name) && !window_class.empty()) return window_class;
  return name;
}

// The AI tool that names itself in any terminal's title, else what the title names.
std::optional<std::string> app_inside(const std::string& program, const std::string& window_class,
                                      const std::string& title) {
  if (terminal_paste_chord(program) || terminal_paste_chord(window_class)) {
    if (auto tool = style::ai_tool_in_title(title)) return tool;
  }
  return style::app_from_title(program, title);
}

std::string app_name_of(std::optional<platform::WindowId> window) {
  const std::string window_class = window ? platform::window_manager().window_class(*window) : std::string();
  const std::string name = program_name_of(window, window_class);
  const auto inside = app_inside(name, window_class, window_title_of(window));
  if (inside && text::ascii_lower(name).find(text::ascii_lower(*inside)) == std::string::npos) {
    return fmt::format("{} ({})", name, *inside);
  }
  return name;
}

// A terminal's paste keys: its program's, else its window class's; an application that is a
// terminal only by its title's tag pastes as most terminals do.
std::optional<PasteChord> terminal_chord_of(platform::WindowId window) {
  const std::string app = app_name_of(window);
  if (auto chord = terminal_paste_chord(app.substr(0, app.find(" (")))) return chord;
  if (auto chord = terminal_paste_chord(platform::window_manager().window_class(window))) return chord;
  if (is_terminal_app(app)) return PasteChord::ctrl_shift_v;
  return std::nullopt;
}

}  // namespace

std::string foreground_window_title() { return window_title_of(platform::window_manager().foreground_window()); }

std::string foreground_app_name() { return app_name_of(platform::window_manager().foreground_window()); }

bool is_terminal_app(std::string_view app_name) {
  if (terminal_paste_chord(app_name.substr(0, app_name.find(" (")))) return true;
  return app_name.find("(Claude Code)") != std::string_view::npos || app_name.find("(Codex)") != std::string_view::npos;
}

bool is_terminal_window(platform::WindowId window) { return terminal_chord_of(window).has_value(); }

PasteChord paste_chord_of(std::optional<platform::WindowId> window) {
  if (!window) return PasteChord::ctrl_v;
  return terminal_chord_of(*window).value_or(PasteChord::ctrl_v);
}

CaretContext char_before_caret() {
  auto element = platform::accessibility().focused_element();
  if (!element || element->process_id() == platform::this_process_id() || !element->has_text()) {
    return caret::Unknown{};
  }
  const auto start = element->selection_start();
  if (!start) return caret::Unknown{};
  if (*start == 0) return caret::StartOfField{};
  const auto before = element->text_range(*start - 1, *start);
  if (!before) return caret::Unknown{};
  if (before->empty()) return caret::StartOfField{};
  return caret::Char{last_character(*before)};
}

void place_pill_window(shell::App& app) {
  auto& windows = platform::window_manager();
  const auto anchor = anchor_point(windows);
  if (!anchor) return;
  const auto monitors = windows.monitors();
  if (monitors.empty()) return;
  auto monitor = std::ranges::find_if(monitors, [&](const platform::MonitorInfo& m) { return m.area.contains(*anchor); });
  const platform::MonitorInfo target = monitor == monitors.end() ? monitors.front() : *monitor;
  // The pill's own size and position belong to the event loop's thread.
  app.post([&app, target] {
    shell::HostWindow* pill = app.window("pill");
    if (pill == nullptr) return;
    auto size = pill->outer_size();
    if (!size) return;
    auto own = pill->current_monitor();
    const double pill_scale = own && own->has_value() ? (*own)->scale : 1.0;
    const double s = target.scale;
    const double w = size->width / pill_scale * s;
    const double h = size->height / pill_scale * s;
    const auto& work = target.work_area;
    const double width = work.right - work.left;
    const double height = work.bottom - work.top;
    const shell::PhysicalPosition wanted{truncated(work.left + std::trunc((width - w) / 2)),
                                         truncated(work.top + height - h - 24 * s)};
    auto now = pill->outer_position();
    if (!now || *now != wanted) (void)pill->set_position(wanted);
  });
}

}  // namespace tirnel::paste
