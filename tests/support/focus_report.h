#pragma once
// For the message of a desktop test whose window did not have the keyboard focus: what the
// window manager lists and holds active, each listed window's class, process and state, and
// the window manager's own process with the processor time it has taken.

#include <string>

#include "support/command_output.h"

namespace tirnel::testing {

inline std::string focus_report() {
  return command_output(
      "xprop -root _NET_ACTIVE_WINDOW _NET_CLIENT_LIST; "
      "for w in $(xprop -root _NET_CLIENT_LIST | sed 's/.*#//; s/,/ /g'); do "
      "echo \"$w:\"; xprop -id \"$w\" WM_CLASS _NET_WM_PID _NET_WM_STATE 2>&1; done; "
      "ps -o pid,stat,etime,time,args -C openbox");
}

}  // namespace tirnel::testing
