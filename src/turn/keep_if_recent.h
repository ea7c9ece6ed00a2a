#pragma once
// The last paste as the spoken edit commands may still use it.

#include <optional>

#include "state/dictation_records.h"

namespace tirnel::turn {

// The record while fewer than 120 whole seconds have passed since its paste, else none.
std::optional<state::LastPaste> keep_if_recent(std::optional<state::LastPaste> last_paste);

}  // namespace tirnel::turn
