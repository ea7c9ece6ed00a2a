#include "pill/show_main_window.h"

#include <fmt/format.h>

#include "runtime/log.h"

namespace tirnel::pill {

void show_main_window(shell::App& app) {
  shell::HostWindow* window = app.window("main");
  if (window == nullptr) {
    const shell::WindowConfig* entry = app.context().window("main");
    if (entry == nullptr) return;
    auto created = app.create_window(*entry);
    if (!created) {
      runtime::log(fmt::format("couldn't open the window: {}", created.error()));
      return;
    }
    window = *created;
  }
  // Each request may fail on its own; the window is as shown as the desktop allows.
  (void)window->show();
  (void)window->unminimize();
  (void)window->set_focus();
}

}  // namespace tirnel::pill
