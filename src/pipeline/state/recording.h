#pragma once
// Whether a dictation recording runs: set when a recording starts, cleared when it is
// stopped or cancelled. A reading aloud falls silent while it is set.

#include <atomic>

namespace tirnel::pipeline {

std::atomic<bool>& recording();

}  // namespace tirnel::pipeline
