#pragma once
// The process's one X error handler. Xlib keeps a single handler for every connection, so
// whoever swaps it undoes what another part installed; instead each connection registers
// what an error on it means, for as long as the registration lives. Errors on connections
// nobody registered (GTK's among them) go to the handler that was there before.
//
// The handler is installed once and never swapped again by this program: GDK swaps it in and
// out around each of its error traps on the GTK thread, and a swap from another thread in
// between would be undone by GDK's, or undo it.

#include <functional>

// Xlib stays out of the headers: it defines names (Status, None) the rest of the program uses.
struct _XDisplay;

namespace tirnel::platform_linux {

// Runs on the thread that met the error, inside Xlib: it must not call Xlib itself.
using X11ErrorProc = std::function<void(unsigned char error_code)>;

// Installs the handler, the first time only. Called on the thread that will run GTK before
// GTK starts; a first route installs it too (for a process without GTK).
void install_x11_error_routing();

class X11ErrorRoute {
 public:
  // Takes the errors of `display` (which must not be registered yet) until destroyed.
  X11ErrorRoute(_XDisplay* display, X11ErrorProc on_error);
  ~X11ErrorRoute();
  X11ErrorRoute(const X11ErrorRoute&) = delete;
  X11ErrorRoute& operator=(const X11ErrorRoute&) = delete;

 private:
  _XDisplay* display_;
};

}  // namespace tirnel::platform_linux
