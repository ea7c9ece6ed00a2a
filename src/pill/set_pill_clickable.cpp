#include "pill/set_pill_clickable.h"

#include "state/read_aloud_state.h"
#include "state/screen_task_state.h"

namespace tirnel::pill {

void set_pill_clickable(shell::App& app, bool clickable) {
  // A screen task and a reading have their buttons on the pill from their start to their end,
  // whatever notices come and go over them meanwhile and whichever of them ends first.
  if (!clickable && (state::screen_task().running.load() || state::reading_hold().held())) return;
  shell::HostWindow* pill = app.window("pill");
  if (pill == nullptr) return;
  (void)pill->set_ignore_cursor_events(!clickable);
}

void post_pill_clickable(shell::App& app, bool clickable) {
  app.post([&app, clickable] { set_pill_clickable(app, clickable); });
}

}  // namespace tirnel::pill
