#pragma once
// The desktop host on GTK 3 and WebKitGTK: real windows with webviews, the application's
// own origin, the script bridge, events, the tray, the opener and dialogs.

#include <memory>

#include "shell/host.h"

namespace tirnel::platform_linux {

// The host on the desktop's display; null when no display can be opened. GTK then
// belongs to the calling thread, which must run the host. One per process: the
// application's origin is registered with the process's web engine.
std::unique_ptr<shell::Host> make_gtk_host();

}  // namespace tirnel::platform_linux
