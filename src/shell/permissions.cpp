#include "shell/permissions.h"

#include <algorithm>

namespace tirnel::shell {
namespace {

constexpr std::array<std::string_view, 2> both{"main", "pill"};

// The shell's core operations, granted to both windows: reading, never creating, moving,
// resizing, hiding or closing a window or webview.
constexpr Grant core[] = {
    {"shell.app.name", both},
    {"shell.app.version", both},
    {"shell.app.identifier", both},
    {"shell.app.shell_version", both},
    {"shell.app.package_kind", both},
    {"shell.app.supports_multiple_windows", both},
    {"shell.app.add_listener", both},
    {"shell.app.remove_listener", both},
    {"shell.event.listen", both},
    {"shell.event.unlisten", both},
    {"shell.event.emit", both},
    {"shell.event.emit_to", both},
    {"shell.image.from_rgba", both},
    {"shell.image.from_bytes", both},
    {"shell.image.from_path", both},
    {"shell.image.rgba", both},
    {"shell.image.size", both},
    {"shell.menu.new", both},
    {"shell.menu.new_item", both},
    {"shell.menu.new_check_item", both},
    {"shell.menu.new_icon_item", both},
    {"shell.menu.new_submenu", both},
    {"shell.menu.append", both},
    {"shell.menu.prepend", both},
    {"shell.menu.insert", both},
    {"shell.menu.remove", both},
    {"shell.menu.remove_at", both},
    {"shell.menu.items", both},
    {"shell.menu.get", both},
    {"shell.menu.popup", both},
    {"shell.menu.text", both},
    {"shell.menu.set_text", both},
    {"shell.menu.is_enabled", both},
    {"shell.menu.set_enabled", both},
    {"shell.menu.is_checked", both},
    {"shell.menu.set_checked", both},
    {"shell.menu.set_accelerator", both},
    {"shell.menu.set_icon", both},
    {"shell.menu.id", both},
    {"shell.path.resolve_folder", both},
    {"shell.path.resolve", both},
    {"shell.path.normalize", both},
    {"shell.path.join", both},
    {"shell.path.dirname", both},
    {"shell.path.extname", both},
    {"shell.path.basename", both},
    {"shell.path.is_absolute", both},
    {"shell.resources.close", both},
    {"shell.tray.new", both},
    {"shell.tray.get_by_id", both},
    {"shell.tray.remove_by_id", both},
    {"shell.tray.set_icon", both},
    {"shell.tray.set_menu", both},
    {"shell.tray.set_tooltip", both},
    {"shell.tray.set_title", both},
    {"shell.tray.set_visible", both},
    {"shell.tray.set_icon_folder", both},
    {"shell.tray.set_icon_as_template", both},
    {"shell.tray.set_menu_on_left_click", both},
    {"shell.tray.set_click_behaviour", both},
    {"shell.webview.list", both},
    {"shell.webview.position", both},
    {"shell.webview.size", both},
    {"shell.webview.toggle_devtools", both},
    {"shell.window.list", both},
    {"shell.window.label", both},
    {"shell.window.scale_factor", both},
    {"shell.window.inner_position", both},
    {"shell.window.outer_position", both},
    {"shell.window.inner_size", both},
    {"shell.window.outer_size", both},
    {"shell.window.title", both},
    {"shell.window.theme", both},
    {"shell.window.current_monitor", both},
    {"shell.window.primary_monitor", both},
    {"shell.window.monitor_from_point", both},
    {"shell.window.available_monitors", both},
    {"shell.window.cursor_position", both},
    {"shell.window.is_fullscreen", both},
    {"shell.window.is_minimized", both},
    {"shell.window.is_maximized", both},
    {"shell.window.is_focused", both},
    {"shell.window.is_decorated", both},
    {"shell.window.is_resizable", both},
    {"shell.window.is_maximizable", both},
    {"shell.window.is_minimizable", both},
    {"shell.window.is_closable", both},
    {"shell.window.is_visible", both},
    {"shell.window.is_enabled", both},
    {"shell.window.is_always_on_top", both},
    {"shell.window.is_skip_taskbar", both},
    {"shell.window.toggle_maximize", both},
};

}  // namespace

bool PermissionTable::allows(std::string_view command, std::string_view window) const {
  if (window.empty()) return false;
  return std::any_of(grants.begin(), grants.end(), [&](const Grant& grant) {
    return grant.command == command && (grant.windows[0] == window || grant.windows[1] == window);
  });
}

std::span<const Grant> core_grants() { return core; }

}  // namespace tirnel::shell
