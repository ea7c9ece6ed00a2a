#pragma once
// The text that paste-last and copy-last use.

#include <optional>
#include <string>

#include "shell/app.h"

namespace tirnel::pipeline {

// The last pasted text of this run, else the newest history entry's text, else none.
std::optional<std::string> last_dictation_text(shell::App& app);

}  // namespace tirnel::pipeline
