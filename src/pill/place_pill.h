#pragma once
// Puts the pill window in its place at start and makes it an overlay that lets clicks pass
// through and never takes the keyboard focus.

#include "shell/host.h"

namespace tirnel::pill {

shell::Status place_pill(shell::HostWindow& pill);

}  // namespace tirnel::pill
