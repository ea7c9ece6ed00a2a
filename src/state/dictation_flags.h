#pragma once
// The process-wide flag of a recording that other parts of the program read.

#include <atomic>

namespace tirnel::state {

// Set while a dictation records; reading aloud stays silent meanwhile.
std::atomic<bool>& listening();

}  // namespace tirnel::state
