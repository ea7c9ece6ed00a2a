#pragma once
// The process's one X error handler. Xlib keeps a single handler for every connection, so
// whoever swaps it undoes what another part installed; instead each connection registers
// what an error on it means, for as long as the registration lives. Errors on connections
// nobody registered (GTK's among them) go to the handler that was there before.
//
// The handler is put in place on the GTK thread and not swapped by this program afterwards:
// GDK swaps it in and out around each of its error traps on that thread, and a swap from
// another thread in between would be undone by GDK's, or undo it (and GDK warns of it).

#include <functional>

// Xlib stays out of the headers: it defines names (Status, None) the rest of the program uses.
struct _XDisplay;

namespace tirnel::platform_linux {

// Runs on the thread that met the error, inside Xlib: it must not call Xlib itself.
using X11ErrorProc = std::function<void(unsigned char error_code)>;

// Puts the routing in front of the handler installed now, which keeps the errors of the
// connections nobody routed. For the GTK thread once GTK has started, as GDK installs a
// handler of its own then; a process that has not called it gets it with its first route. No
// route made later, on whatever thread, swaps the handler again.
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
