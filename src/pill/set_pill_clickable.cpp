#include "pill/set_pill_clickable.h"

namespace tirnel::pill {

void set_pill_clickable(shell::App& app, bool clickable) {
  shell::HostWindow* pill = app.window("pill");
  if (pill == nullptr) return;
  (void)pill->set_ignore_cursor_events(!clickable);
}

void post_pill_clickable(shell::App& app, bool clickable) {
  app.post([&app, clickable] { set_pill_clickable(app, clickable); });
}

}  // namespace tirnel::pill
