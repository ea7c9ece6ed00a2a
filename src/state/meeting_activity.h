#pragma once
// Whether a meeting capture or the import of a recording runs. The meeting notes own both
// and install the question; modules below them (the workspace switch) ask it.

#include <functional>

namespace tirnel::state {

// Replaces the question; an empty function answers "nothing runs".
void install_meeting_activity(std::function<bool()> running);

bool meeting_running();

}  // namespace tirnel::state
