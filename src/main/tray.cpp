#include "main/tray.h"

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include <memory>

#include "paste/clipboard_paste.h"
#include "pill/show_main_window.h"
#include "runtime/log.h"
#include "runtime/thread.h"

namespace tirnel::main {
namespace {

// The quit under way: nothing borrows the clipboard any more, and a thread of its own gives
// the user's back, since the paste under way needs the event loop for each of its clipboard
// calls. The application's end waits for that thread, which is bounded.
struct Quit {
  paste::LendingStopped stopped;
  runtime::Thread giving_back;
  ~Quit() {
    if (giving_back.joinable()) giving_back.join();
  }
};

}  // namespace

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
  if (app.state<Quit>()) return;
  auto quit = std::make_shared<Quit>();
  app.manage(quit);
  auto thread = runtime::spawn_thread({"tirnel-quit"}, [&app] {
    paste::restore_pending_clipboard();
    app.exit(0);
  });
  if (!thread) {
    runtime::log(fmt::format("quit: the clipboard can't be put back: {}", thread.error().chain()));
    app.exit(0);
    return;
  }
  quit->giving_back = std::move(*thread);
}

}  // namespace tirnel::main
