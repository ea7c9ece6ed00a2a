#pragma once
// The process-wide values of reading aloud: the pill pauses and stops it through them, and
// the dictation pipeline asks whether a reading plays.

#include <atomic>
#include <cstdint>
#include <functional>

namespace tirnel::state {

// Set while text is read aloud.
std::atomic<bool>& reading();
// Which reading started last and whether it holds the pill, from its start (while it gets
// ready too) until it ends: its pause and stop buttons are the pill's meanwhile, under
// whatever notice comes over them. One word, changed in one step: a reading that ends as a
// newer one starts never takes the newer one's hold away.
class ReadingHold {
 public:
  // A reading started: it holds the pill, unless a newer one has started already.
  void take(std::uint64_t generation);
  // A reading ended: lets the pill go when it is still the newest; false when a newer
  // reading holds it, or none does.
  bool let_go(std::uint64_t generation);
  bool newest(std::uint64_t generation) const;
  bool held() const;

  // For tests: runs in let_go between its look at the hold and its giving it up.
  std::function<void()> between_look_and_let_go;

 private:
  // The newest reading's generation, shifted left once, and 1 while it holds the pill.
  std::atomic<std::uint64_t> word_{0};
};
ReadingHold& reading_hold();
// While set, the output plays silence and keeps its place.
std::atomic<bool>& read_paused();
// Raised to end the reading in progress: the output stops when the value it started with is
// no longer current.
std::atomic<std::uint64_t>& read_generation();

}  // namespace tirnel::state
