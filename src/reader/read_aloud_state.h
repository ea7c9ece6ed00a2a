#pragma once
// The two process-wide values through which the pill controls reading aloud.

#include <atomic>
#include <cstdint>

namespace tirnel::reader {

// Set while text is read aloud.
std::atomic<bool>& reading();
// While set, the output plays silence and keeps its place.
std::atomic<bool>& read_paused();
// Raised to end the reading in progress: the output stops when the value it started with is
// no longer current.
std::atomic<std::uint64_t>& read_generation();

}  // namespace tirnel::reader
