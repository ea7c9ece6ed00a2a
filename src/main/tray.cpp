#include "main/tray.h"

#include <cstdio>
#include <cstdlib>

#include "paste/clipboard_paste.h"
#include "pill/show_main_window.h"

namespace tirnel::main {

shell::Status create_tray(shell::App& app) {
  const shell::Context& context = app.context();
  if (context.default_icon.rgba.empty()) {
    std::fputs("app icon\n", stderr);
    std::abort();
  }
  shell::TrayConfig tray;
  tray.id = "main";
  tray.icon = context.default_icon;
  tray.tooltip = std::string(context.identity.product_name);
  tray.menu = {{"open", "Open Tirnel", true}, {"quit", "Quit Tirnel", true}};
  tray.on_menu = [&app](std::string_view id) { on_tray_menu(app, id); };
  tray.on_icon = [&app](const shell::TrayEvent& event) { on_tray_click(app, event); };
  return app.create_tray(std::move(tray));
}

void on_tray_menu(shell::App& app, std::string_view item_id) {
  if (item_id == "open") {
    pill::show_main_window(app);
  } else if (item_id == "quit") {
    quit_app(app);
  }
}

void on_tray_click(shell::App& app, const shell::TrayEvent& event) {
  using shell::TrayEvent;
  if (event.kind == TrayEvent::Kind::click && event.button == TrayEvent::Button::left &&
      event.state == TrayEvent::ButtonState::up) {
    pill::show_main_window(app);
  }
}

void quit_app(shell::App& app) {
  paste::restore_pending_clipboard();
  app.exit(0);
}

}  // namespace tirnel::main
