#pragma once
// The last paste as the spoken edit commands may still use it.

#include <optional>

#include "pipeline/state/dictation_records.h"

namespace tirnel::pipeline {

// The record while fewer than 120 whole seconds have passed since its paste, else none.
std::optional<LastPaste> keep_if_recent(std::optional<LastPaste> last_paste);

}  // namespace tirnel::pipeline
