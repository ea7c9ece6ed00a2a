#pragma once
// Whether the pill takes mouse clicks (while it offers buttons) or lets them pass through to
// the windows beneath.

#include "shell/app.h"

namespace tirnel::pill {

// Without a pill window nothing happens; a failure is ignored. While a screen task runs or a
// reading holds the pill, it stays clickable. On the event-loop thread.
void set_pill_clickable(shell::App& app, bool clickable);

// The same, handed to the event loop: for threads and tasks.
void post_pill_clickable(shell::App& app, bool clickable);

}  // namespace tirnel::pill
