#pragma once
// Opening connections of this program's own to the X server without freezing the GTK thread.
// Xlib holds a lock of the whole process while XOpenDisplay waits for the server's first
// answer, and GDK takes that lock (to swap the error handler) inside its server grabs, during
// which the server answers no other connection: a connection opened on another thread in one
// of them waits for the server, the server for GDK's ungrab, and GDK for the lock. So the
// server is first asked, on a socket of this program's own and for a bounded time, whether it
// answers a new connection at all, and the connections are then opened where GTK runs,
// between its events, when no grab of GDK's is held.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "runtime/error.h"

// Xlib stays out of the headers: it defines names (Status, None) the rest of the program uses.
struct _XDisplay;

namespace tirnel::platform_linux {

struct X11Patience {
  std::chrono::milliseconds server{3000};  // for the server's first answer
  std::chrono::milliseconds loop{10000};   // for the GTK thread to get to the opening
};

// DISPLAY, or empty when it is not set.
std::string display_of_environment();

// Whether the X server of `display_name` (DISPLAY's form) answers a new connection within
// `patience`; the question leaves nothing behind on the server.
bool x11_server_answers(const std::string& display_name, std::chrono::milliseconds patience);

// `count` new connections to the X server of `display_name`, opened on the thread that runs
// the default main context (at once on this one when none does); the caller closes them. A
// sentence when the server does not answer, or the connections cannot be opened, in time.
// The wait for the GTK thread ends as soon as `given_up` says so (the program quits, and its
// loop may never get to the opening).
runtime::Result<std::vector<_XDisplay*>> open_x11_connections(const std::string& display_name, std::size_t count,
                                                              X11Patience patience,
                                                              const std::function<bool()>& given_up = {});

}  // namespace tirnel::platform_linux
