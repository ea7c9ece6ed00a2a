#pragma once
// A program's windows as the window manager holds them, and what the user does to them with
// the frame's buttons, for desktop tests: whether a window is on screen, which one has the
// keyboard focus, closing and minimising one. Windows are X ids in hex, as windows_of gives
// them. Header only: just the desktop tests, which link GDK, include it.

#include <cstdio>
#include <string>

#include "support/command_output.h"

// Last: the X11 headers define names (Status, None) that other headers use.
#include <gdk/gdk.h>
#include <gdk/gdkx.h>

namespace tirnel::testing {

inline bool is_viewable(const std::string& id) {
  return command_output("xwininfo -id " + id).find("IsViewable") != std::string::npos;
}

// The client window that has the keyboard focus; empty when none.
inline std::string active_window() {
  const std::string answer = command_output("xprop -root _NET_ACTIVE_WINDOW");
  const std::size_t at = answer.find("# ");
  if (at == std::string::npos) return "";
  char id[32];
  std::snprintf(id, sizeof id, "%#lx", std::stoul(answer.substr(at + 2), nullptr, 16));
  return id;
}

// What the window manager sends when the user clicks a window's close button.
inline void ask_to_close(const std::string& id) {
  Display* x = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = std::stoul(id, nullptr, 16);
  event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(x, event.xclient.window, False, NoEventMask, &event);
  XFlush(x);
}

// What the frame's minimise button asks of the window manager.
inline void minimise(const std::string& id) {
  Display* x = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  XIconifyWindow(x, std::stoul(id, nullptr, 16), DefaultScreen(x));
  XFlush(x);
}

}  // namespace tirnel::testing
