#pragma once
// The process-wide values of reading aloud: the pill pauses and stops it through them, and
// the dictation pipeline asks whether a reading plays.

#include <atomic>
#include <cstdint>

namespace tirnel::state {

// Set while text is read aloud.
std::atomic<bool>& reading();
// Set from the start of the newest reading (while it gets ready too) until it ends: its pause
// and stop buttons are the pill's meanwhile, under whatever notice comes over them.
std::atomic<bool>& reading_holds_pill();
// While set, the output plays silence and keeps its place.
std::atomic<bool>& read_paused();
// Raised to end the reading in progress: the output stops when the value it started with is
// no longer current.
std::atomic<std::uint64_t>& read_generation();

}  // namespace tirnel::state
