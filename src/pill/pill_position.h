#pragma once
// Where the pill sits: horizontally centred on the work area of its monitor, its bottom
// edge 24 logical pixels above the work area's bottom. Physical pixels, signed 32-bit
// arithmetic, so a pill wider than the work area starts left of it.

#include "shell/host.h"

namespace tirnel::pill {

shell::PhysicalPosition pill_position(const shell::Monitor& monitor, shell::PhysicalSize pill);

}  // namespace tirnel::pill
