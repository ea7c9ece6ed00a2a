#include "pill/pill_position.h"

#include <cstdint>

namespace tirnel::pill {

shell::PhysicalPosition pill_position(const shell::Monitor& monitor, shell::PhysicalSize pill) {
  const std::int32_t margin = static_cast<std::int32_t>(24.0 * monitor.scale);
  const std::int32_t left = monitor.work_position.x + (monitor.work_size.width - pill.width) / 2;
  const std::int32_t top = monitor.work_position.y + monitor.work_size.height - pill.height - margin;
  return {left, top};
}

}  // namespace tirnel::pill
