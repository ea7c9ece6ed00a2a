#pragma once
// The tray icon with "Open Tirnel" and "Quit Tirnel": the way back into the application
// when the main window is closed or was never shown.

#include <string_view>

#include "shell/app.h"

namespace tirnel::main {

shell::Status create_tray(shell::App& app);
void on_tray_menu(shell::App& app, std::string_view item_id);
void on_tray_click(shell::App& app, const shell::TrayEvent& event);

// "Quit Tirnel", also what SIGTERM and SIGINT do: the paste, copy or form fill under way is
// cut short, the user's clipboard goes back when a paste still borrows it, then the event
// loop ends, which goes on serving the clipboard meanwhile (2 s at most). On the event-loop
// thread; a quit under way takes no second one.
void quit_app(shell::App& app);

}  // namespace tirnel::main
