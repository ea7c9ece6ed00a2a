#pragma once
// Brings the main window to the front, creating it from its window entry the first time.

#include "shell/app.h"

namespace tirnel::pill {

// Without a "main" entry nothing happens; a failure to create the window is only logged.
void show_main_window(shell::App& app);

}  // namespace tirnel::pill
