#include "pill/place_pill.h"

#include "pill/pill_position.h"

namespace tirnel::pill {

shell::Status place_pill(shell::HostWindow& pill) {
  auto monitor = pill.current_monitor();
  if (!monitor) return runtime::fail(monitor.take_error());
  // With no monitor named, the pill keeps the position it was created at.
  if (monitor->has_value()) {
    auto size = pill.outer_size();
    if (!size) return runtime::fail(size.take_error());
    shell::Status moved = pill.set_position(pill_position(**monitor, *size));
    if (!moved) return moved;
  }
  shell::Status through = pill.set_ignore_cursor_events(true);
  if (!through) return through;
  return pill.make_tool_window();
}

}  // namespace tirnel::pill
