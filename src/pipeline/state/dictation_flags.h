#pragma once
// Process-wide values that a recording sets and other parts of the program read.

#include <atomic>
#include <cstdint>

namespace tirnel::pipeline {

// Set while a dictation records; reading aloud stays silent meanwhile.
std::atomic<bool>& listening();

// Raised at every recording's start, so that the learning watcher can tell its jobs from
// those of a newer dictation.
std::atomic<std::uint64_t>& learning_generation();

}  // namespace tirnel::pipeline
